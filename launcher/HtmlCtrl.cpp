#include "launcher/HtmlCtrl.h"

#include "launcher/OfflineNews.h"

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

}  // namespace

void CHtmlCtrl::RegisterAppScheme() {
    QWebEngineUrlScheme scheme(kAppScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
}

CHtmlPage::CHtmlPage(QWebEngineProfile* profile, CHtmlCtrl* control) : QWebEnginePage(profile, control), m_control(control) {}

bool CHtmlPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    const QString address = url.toString();
    if (address.left(4).compare(QLatin1String("app:"), Qt::CaseInsensitive) == 0) {
        m_control->HandleAppCommand(address.mid(4));
        return false;
    }
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

CHtmlCtrl::CHtmlCtrl(QWidget* parent) : QWebEngineView(parent) {
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    if (profile->urlSchemeHandler(kAppScheme) == nullptr)
        profile->installUrlSchemeHandler(kAppScheme, new AppSchemeHandler(profile));
    setPage(new CHtmlPage(profile, this));
    // A page that cannot be loaded shows our own page, never the engine's error page.
    settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    connect(page(), &QWebEnginePage::loadingChanged, this, &CHtmlCtrl::OnLoadingChanged);
}

void CHtmlCtrl::Navigate(const QString& address) { load(QUrl(address)); }

void CHtmlCtrl::HandleAppCommand(const QString& command) {
    if (command.compare(QLatin1String("ok"), Qt::CaseInsensitive) == 0) emit parentCommand(kCommandOk);
}

void CHtmlCtrl::OnLoadingChanged(const QWebEngineLoadingInfo& info) {
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // A navigation to an "app:" address was cancelled on purpose: no failure of the page.
        if (info.url().scheme().compare(QLatin1String(kAppScheme), Qt::CaseInsensitive) == 0) break;
        m_navigationError = true;
        // Our own page is made in place: it cannot fail for want of a server.
        if (info.url().scheme() != QLatin1String("data")) setHtml(OfflineNewsPage(pos()));
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        if (!m_navigationError) emit documentCompleted();
        break;
    default:
        break;
    }
}
