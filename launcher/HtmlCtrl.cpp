#include "launcher/HtmlCtrl.h"

#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace {

constexpr char kAppScheme[] = "app";

// Requests of the "app" scheme that get past the navigation check (sub-resources, for
// example) are refused: "app:" addresses are commands, never content.
class AppSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

bool IsAppAddress(const QString& address) {
    return address.left(4).compare(QLatin1String("app:"), Qt::CaseInsensitive) == 0;
}

// The page a link or script gets when it asks for a new window. It shows nothing: its first
// navigation tells the control where the link goes, is cancelled, and the page goes away.
class NewWindowPage : public QWebEnginePage {
public:
    NewWindowPage(QWebEngineProfile* profile, CHtmlCtrl* control)
        : QWebEnginePage(profile, control), m_control(control) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        if (!isMainFrame) return false;
        m_control->OpenNewWindow(url);
        deleteLater();
        return false;
    }

private:
    CHtmlCtrl* m_control;
};

}  // namespace

void CHtmlCtrl::RegisterAppScheme() {
    QWebEngineUrlScheme scheme(kAppScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
}

CHtmlPage::CHtmlPage(QWebEngineProfile* profile, CHtmlCtrl* control) : QWebEnginePage(profile, control), m_control(control) {}

bool CHtmlPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    const QString address = url.toString();
    if (IsAppAddress(address)) {
        m_control->HandleAppCommand(address.mid(4));
        return false;
    }
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

QWebEnginePage* CHtmlPage::createWindow(WebWindowType) { return new NewWindowPage(profile(), m_control); }

CHtmlCtrl::CHtmlCtrl(QWidget* parent) : QWebEngineView(parent) {
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    if (profile->urlSchemeHandler(kAppScheme) == nullptr)
        profile->installUrlSchemeHandler(kAppScheme, new AppSchemeHandler(profile));
    setPage(new CHtmlPage(profile, this));
    // A page that cannot be loaded shows the offline page, never the engine's error page.
    settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    connect(page(), &QWebEnginePage::loadingChanged, this, &CHtmlCtrl::OnLoadingChanged);
}

void CHtmlCtrl::Navigate(const QString& address) { load(QUrl(address)); }

void CHtmlCtrl::SetOfflinePage(std::function<QString()> makePage) { m_makeOfflinePage = std::move(makePage); }

void CHtmlCtrl::SetNewWindowHandler(std::function<void(const QUrl&)> handler) {
    m_newWindowHandler = std::move(handler);
}

void CHtmlCtrl::OpenNewWindow(const QUrl& url) {
    const QString address = url.toString();
    if (IsAppAddress(address)) HandleAppCommand(address.mid(4));
    else if (m_newWindowHandler) m_newWindowHandler(url);
}

void CHtmlCtrl::HandleAppCommand(const QString& command) {
    if (command.compare(QLatin1String("ok"), Qt::CaseInsensitive) == 0) emit parentCommand(kCommandOk);
}

void CHtmlCtrl::OnLoadingChanged(const QWebEngineLoadingInfo& info) {
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // A navigation to an "app:" address was cancelled on purpose: no failure of the page.
        if (info.url().scheme().compare(QLatin1String(kAppScheme), Qt::CaseInsensitive) == 0) break;
        m_navigationError = true;
        // The offline page is made in place: it cannot fail for want of a server.
        if (m_makeOfflinePage && info.url().scheme() != QLatin1String("data")) setHtml(m_makeOfflinePage());
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        if (!m_navigationError) emit documentCompleted();
        break;
    default:
        break;
    }
}
