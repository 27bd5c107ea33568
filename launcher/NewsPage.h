// The news page as the launcher window uses it.
//
// The page control (CHtmlCtrl, on the web engine) is a plugin that launcher.exe carries inside
// itself and loads only after its window's first frame: the web engine's libraries take several
// times longer to load than the whole window needs to appear, so the window does not wait for
// them, and the news page follows. launcher.exe stays one file, as the self-update replaces it.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QApplication;
class QWidget;

class CNewsPage {
public:
    virtual ~CNewsPage() = default;

    // The control's widget, a child of the window it was made for.
    virtual QWidget* Widget() = 0;
    // Opens the page at address.
    virtual void Navigate(const QString& address) = 0;
    // What the control shows in place of a page that cannot be loaded (HTML that needs no
    // network), instead of the web engine's own error page; made only when a page fails.
    virtual void SetOfflinePage(std::function<QString()> makePage) = 0;
    // Where the addresses of links that ask for a new window (target "_blank", window.open) go;
    // the page itself stays as it is. "app:" links are commands of the page and never come here.
    virtual void SetNewWindowHandler(std::function<void(const QUrl&)> handler) = 0;
};

// The name of the plugin's function that makes a page control: CNewsPage* (QWidget* parent).
inline constexpr char kCreateNewsPageSymbol[] = "VldsCreateNewsPage";
using CreateNewsPageFunction = CNewsPage* (*)(QWidget* parent);
// The name of the plugin's function that tells the version of its browser engine (Chromium).
inline constexpr char kBrowserVersionSymbol[] = "VldsBrowserVersion";
using BrowserVersionFunction = const char* (*)();

// Makes the application object of a process that shows the news page. The web engine needs
// the application's shared graphics context, made with the application object; the page is
// drawn in software, so that context is made without loading a GL driver, which would take
// longer than the whole window. Programs the process starts get its environment unchanged.
// argc must outlive the application object.
std::unique_ptr<QApplication> MakeNewsPageApplication(int& argc, char** argv);

// Loads the page control plugin (once per process) and makes a control, not yet shown, as a
// child of parent; nullptr when the plugin cannot be loaded (the reason goes to the standard
// error stream): the window then shows no page.
CNewsPage* LoadNewsPage(QWidget* parent);

// The version of the browser engine the news page runs on (Chromium's), loading the plugin when
// it is not loaded yet; empty when it cannot be loaded.
QString NewsPageBrowserVersion();
