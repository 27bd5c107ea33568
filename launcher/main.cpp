// launcher.exe: the ValdorSaga launcher.
#include <QApplication>

#include "launcher/HtmlCtrl.h"
#include "launcher/VLDSMainApp.h"

int main(int argc, char** argv) {
    CHtmlCtrl::RegisterAppScheme();
    QApplication application(argc, argv);
    CVLDSMainApp launcher;
    launcher.InitInstance();
    return 0;
}
