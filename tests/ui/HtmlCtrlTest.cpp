// The news page control: "app:" addresses are commands and are never followed, in any letter
// case; a document that completes is reported until a navigation has failed; a page that
// cannot be loaded gives way to our own.
#include <QtTest>

#include <QSignalSpy>
#include <QWebEnginePage>

#include "launcher/HtmlCtrl.h"
#include "launcher/NewsPage.h"
#include "launcher/OfflineNews.h"
#include "launcher/Product.h"

namespace {

// A control as the launcher window gets it from the plugin.
std::unique_ptr<CHtmlCtrl> MakeControl(QWidget* parent) {
    return std::unique_ptr<CHtmlCtrl>(static_cast<CHtmlCtrl*>(VldsCreateNewsPage(parent)));
}

}  // namespace

class HtmlCtrlTest : public QObject {
    Q_OBJECT

private slots:
    void appAddressesAreCommands() {
        QWidget parent;
        const std::unique_ptr<CHtmlCtrl> page = MakeControl(&parent);
        CHtmlCtrl& control = *page;
        QSignalSpy commands(&control, &CHtmlCtrl::parentCommand);
        QSignalSpy completed(&control, &CHtmlCtrl::documentCompleted);
        control.Navigate(QStringLiteral("data:text/html,<p id='p'>news</p>"));
        QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, 30000);

        const std::pair<QString, int> cases[] = {
            {"app:ok", 1}, {"APP:OK", 1}, {"App:oK", 1}, {"app:", 0}, {"app:other", 0}, {"app:ok2", 0},
        };
        for (const auto& [address, count] : cases) {
            commands.clear();
            control.page()->runJavaScript(QStringLiteral("location.href = '%1';").arg(address));
            QTest::qWait(300);
            QCOMPARE(commands.count(), count);
            if (count == 1) QCOMPARE(commands.first().first().toInt(), CHtmlCtrl::kCommandOk);
            // The navigation was cancelled: the page is still the news page.
            QCOMPARE(control.url().scheme(), QStringLiteral("data"));
        }
        QVERIFY(!control.m_navigationError);
        QCOMPARE(completed.count(), 1);
    }

    void failedNavigationStopsTheReports() {
        QWidget parent;
        const std::unique_ptr<CHtmlCtrl> page = MakeControl(&parent);
        CHtmlCtrl& control = *page;
        QSignalSpy completed(&control, &CHtmlCtrl::documentCompleted);
        QSignalSpy finished(control.page(), &QWebEnginePage::loadFinished);
        control.SetOfflinePage([] { return OfflineNewsPage(QPoint(17, 29)); });
        control.Navigate(QStringLiteral("http://127.0.0.1:1/unreachable"));
        QTRY_VERIFY_WITH_TIMEOUT(control.m_navigationError, 30000);
        // Our own page instead of the engine's: one line and nothing else.
        QString text;
        QTRY_COMPARE_WITH_TIMEOUT((control.page()->toPlainText([&text](const QString& t) { text = t; }), text),
                                  QString::fromUtf8(UiText("无法加载新闻", "The news could not be loaded")), 30000);
        finished.clear();
        control.Navigate(QStringLiteral("data:text/html,<p>later</p>"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QCOMPARE(completed.count(), 0);
        QVERIFY(control.m_navigationError);  // never cleared
    }
};

int main(int argc, char** argv) {
    const std::unique_ptr<QApplication> app = MakeNewsPageApplication(argc, argv);
    HtmlCtrlTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "HtmlCtrlTest.moc"
