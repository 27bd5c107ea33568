// The news page inside the launcher window: a web view whose "app:" links are not followed
// but handed to the launcher as commands, and whose links that ask for a new window go to the
// window's handler (the desktop's browser). It is built as the plugin the window loads after
// its first frame (NewsPage.h).
#pragma once

#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "launcher/NewsPage.h"

class CHtmlCtrl;

// The page of a CHtmlCtrl: decides about every navigation before it starts.
class CHtmlPage : public QWebEnginePage {
    Q_OBJECT
public:
    CHtmlPage(QWebEngineProfile* profile, CHtmlCtrl* control);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    // A link or script asks for a new window: a page of its own that only learns where it goes.
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    CHtmlCtrl* m_control;
};

class CHtmlCtrl : public QWebEngineView, public CNewsPage {
    Q_OBJECT
public:
    // The command value the parent receives for "app:ok".
    static constexpr int kCommandOk = 100001;

    // Makes the "app" scheme known to the web engine. Must run before the application object
    // exists.
    static void RegisterAppScheme();

    explicit CHtmlCtrl(QWidget* parent);

    QWidget* Widget() override { return this; }
    // Opens the page at address.
    void Navigate(const QString& address) override;
    void SetNewWindowHandler(std::function<void(const QUrl&)> handler) override;
    void SetOfflinePage(std::function<QString()> makePage) override;
    // A command from an "app:" link: the text after "app:".
    virtual void HandleAppCommand(const QString& command);
    // Where a link that asked for a new window goes: an "app:" address is a command, any other
    // goes to the new-window handler.
    void OpenNewWindow(const QUrl& url);

    // Set by the first failed navigation, never cleared.
    bool m_navigationError = false;

signals:
    // The command message to the parent (value kCommandOk for "app:ok").
    void parentCommand(int value);
    // A document has completed loading and no navigation has failed since the control was made.
    void documentCompleted();

private:
    void OnLoadingChanged(const QWebEngineLoadingInfo& info);

    std::function<void(const QUrl&)> m_newWindowHandler;
    std::function<QString()> m_makeOfflinePage;
};

// The plugin's entry (kCreateNewsPageSymbol): makes a control, the web engine prepared for it.
extern "C" CNewsPage* VldsCreateNewsPage(QWidget* parent);
