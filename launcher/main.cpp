// launcher.exe: the ValdorSaga launcher.
#include <QApplication>

#include "launcher/NewsPage.h"
#include "launcher/VLDSMainApp.h"

int main(int argc, char** argv) {
    const std::unique_ptr<QApplication> application = MakeNewsPageApplication(argc, argv);
    CVLDSMainApp launcher;
    launcher.InitInstance();
    return 0;
}
