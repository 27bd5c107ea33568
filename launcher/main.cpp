// launcher.exe: the ValdorSaga launcher.
#include <QApplication>

#include <cstdio>
#include <string>

#include "launcher/NewsPage.h"
#include "launcher/VLDSMainApp.h"
#include "platform/RuntimeFolder.h"

int main(int argc, char** argv) {
    // Without a folder of the player's own for the single-instance lock the launcher cannot
    // tell a second start from the first.
    if (std::string why; platform::RuntimeFolder(&why).empty()) {
        std::fprintf(stderr, "launcher.exe: cannot start: %s\n", why.c_str());
        return 1;
    }
    const std::unique_ptr<QApplication> application = MakeNewsPageApplication(argc, argv);
    CVLDSMainApp launcher;
    launcher.InitInstance();
    return 0;
}
