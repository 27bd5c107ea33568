// The news page inside the launcher window: a web view whose "app:" links are not followed
// but handed to the launcher as commands.
#pragma once

#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

class CHtmlCtrl;

// The page of a CHtmlCtrl: decides about every navigation before it starts.
class CHtmlPage : public QWebEnginePage {
    Q_OBJECT
public:
    CHtmlPage(QWebEngineProfile* profile, CHtmlCtrl* control);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    CHtmlCtrl* m_control;
};

class CHtmlCtrl : public QWebEngineView {
    Q_OBJECT
public:
    // The command value the parent receives for "app:ok".
    static constexpr int kCommandOk = 100001;

    // Makes the "app" scheme known to the web engine. Must run before the application object
    // exists.
    static void RegisterAppScheme();

    explicit CHtmlCtrl(QWidget* parent);

    // Opens the page at address.
    void Navigate(const QString& address);
    // A command from an "app:" link: the text after "app:".
    virtual void HandleAppCommand(const QString& command);

    // Set by the first failed navigation, never cleared.
    bool m_navigationError = false;

signals:
    // The command message to the parent (value kCommandOk for "app:ok").
    void parentCommand(int value);
    // A document has completed loading and no navigation has failed since the control was made.
    void documentCompleted();

private:
    void OnLoadingChanged(const QWebEngineLoadingInfo& info);
};
