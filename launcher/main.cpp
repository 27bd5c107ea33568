// launcher.exe: the ValdorSaga launcher.
#include <QApplication>

#include <cstdio>
#include <string>

#include "launcher/HtmlCtrl.h"
#include "launcher/VLDSMainApp.h"
#include "platform/RuntimeFolder.h"

int main(int argc, char** argv) {
    // Without a folder of the player's own for the single-instance lock the launcher cannot
    // tell a second start from the first.
    if (std::string why; platform::RuntimeFolder(&why).empty()) {
        std::fprintf(stderr, "launcher.exe: cannot start: %s\n", why.c_str());
        return 1;
    }
    CHtmlCtrl::RegisterAppScheme();
    QApplication application(argc, argv);
    CVLDSMainApp launcher;
    launcher.InitInstance();
    return 0;
}
