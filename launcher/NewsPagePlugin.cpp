// The entries of the news page plugin: makes CHtmlCtrl controls for the launcher window, and
// tells the version of the browser engine (for the system information).
#include <QQuickWindow>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include "launcher/HtmlCtrl.h"

extern "C" CNewsPage* VldsCreateNewsPage(QWidget* parent) {
    static const bool prepared = [] {
        // The page is drawn in software: it needs no GL driver, and the window it sits in keeps
        // its plain surface (a child drawn with GL would have the window made anew, and shown
        // again even when it was minimised).
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        CHtmlCtrl::RegisterAppScheme();
        return true;
    }();
    (void)prepared;
    return new CHtmlCtrl(parent);
}

extern "C" const char* VldsBrowserVersion() { return qWebEngineChromiumVersion(); }
