// The support dialogs on the offscreen platform: the chooser's layout and choices, the system
// information list and its copy, and the hardware check's fields, warnings and closing.
#include <QtTest>

#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QTreeWidget>

#include <chrono>

#include "skin/SkinBtn.h"
#include "skin/SkinProgress.h"
#include "skin/SkinStatic.h"
#include "support/DlgCheckHw.h"
#include "support/DlgService.h"
#include "support/DlgSystemInfo.h"
#include "support/TempFolder.h"

namespace {

// Answers each system query with fixed text and returns no objects from QueryObjects; collections
// counts the calls to CpuName, which the list test reads as the number of gatherings.
class FakeFacts : public platform::SystemFacts {
public:
    int collections = 0;
    std::string CpuName() override {
        ++collections;
        return "Test CPU";
    }
    std::vector<platform::WmiObject> QueryObjects(const std::string&) override { return {}; }
    std::string BrowserVersion() override { return "108.0"; }
    std::string GraphicsVersion() override { return "4.5 Mesa"; }
    std::vector<std::string> NetworkAdapters() override { return {"eth0 10.0.0.2", "wlan0"}; }
};

// The text of the next message box that shows, which is then closed.
std::shared_ptr<QString> AnswerNextBox() {
    // The text is shared with the timer's lambda, so the caller still holds it after the box has
    // closed and the timer has been deleted.
    auto text = std::make_shared<QString>();
    auto* timer = new QTimer;
    timer->setInterval(10);
    // Polling every 10 ms keeps looking until a box shows; the box's own event loop runs the
    // timer, so the click that opens the box returns only after the box is closed here.
    QObject::connect(timer, &QTimer::timeout, [text, timer] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                *text = box->text();
                box->done(QMessageBox::Ok);
                // The timer deletes itself after closing a box, so one call answers one box; a
                // timer that never finds a box stays alive.
                timer->deleteLater();
            }
    });
    timer->start();
    return text;
}

}  // namespace

class SupportDlgTest : public QObject {
    Q_OBJECT

private slots:
    void chooserLayoutAndChoices() {
        // Each row pairs a button with its place, the value the chooser stores in m_result and the
        // QDialog result the click ends the dialog with.
        const struct {
            int id;
            QRect place;
            int result;
            int dialogResult;
        } buttons[] = {
            {CDlgService::kCmdOk, {312, 253, 76, 33}, CDlgService::kNothing, QDialog::Accepted},
            {CDlgService::kCmdClose, {375, 7, 12, 12}, CDlgService::kNothing, QDialog::Rejected},
            {CDlgService::kCmdServiceCentre, {50, 50, 130, 30}, CDlgService::kServiceCentre, QDialog::Accepted},
            {CDlgService::kCmdSystemInfo, {50, 86, 130, 30}, CDlgService::kSystemInfo, QDialog::Accepted},
            {CDlgService::kCmdHardwareCheck, {50, 122, 130, 30}, CDlgService::kHardwareCheck, QDialog::Accepted},
        };
        for (const auto& b : buttons) {
            // A new dialog for each button, because every click in the table ends the dialog it is
            // made on.
            CDlgService dlg(nullptr, true);
            dlg.show();
            QCOMPARE(dlg.size(), QSize(400, 300));
            QCOMPARE(dlg.windowTitle(), QString("Customer support"));
            QCOMPARE(dlg.TitleText()->geometry(), QRect(10, 5, 140, 17));
            QCOMPARE(dlg.Button(b.id)->geometry(), b.place);
            // Setting -1 first makes the compare below prove that the click wrote m_result, not
            // that it kept an earlier value.
            dlg.m_result = -1;
            dlg.Button(b.id)->click();
            QCOMPARE(dlg.m_result, b.result);
            QCOMPARE(dlg.result(), b.dialogResult);
        }
        // Without a support server the hardware check is not offered.
        CDlgService hidden(nullptr, false);
        hidden.show();
        QVERIFY(!hidden.Button(CDlgService::kCmdHardwareCheck)->isVisible());
        QVERIFY(hidden.Button(CDlgService::kCmdSystemInfo)->isVisible());
    }

    void systemInformationListAndCopy() {
        FakeFacts facts;
        CDlgSystemInfo dlg(nullptr, facts);
        QCOMPARE(dlg.List()->geometry(), QRect(18, 35, 363, 204));
        QCOMPARE(dlg.Button(CDlgSystemInfo::kCmdCopy)->geometry(), QRect(12, 253, 76, 33));
        // The spy exists before show, so an emission of Collected from then on is caught; wait
        // runs the event loop for up to 5 s until it comes.
        QSignalSpy collected(&dlg, &CDlgSystemInfo::Collected);
        dlg.show();
        QVERIFY(collected.wait(5000));
        QVERIFY(!dlg.Button(CDlgSystemInfo::kCmdMinimize)->isVisible());

        // One list row per item, separators as empty rows.
        QTreeWidget* list = dlg.List();
        QCOMPARE(list->topLevelItemCount(), int(dlg.m_items.size()));
        // Ten rows in all: CPU, four empty separators, IE, one separator, DirectX, then one row
        // per adapter numbered from 0, each with the text FakeFacts returned.
        const char* rows[][2] = {{"CPU", "Test CPU"}, {"", ""},           {"", ""},     {"", ""},
                                 {"", ""},         {"IE", "108.0"},       {"", ""},     {"DirectX", "4.5 Mesa"},
                                 {"Network#0", "eth0 10.0.0.2"},          {"Network#1", "wlan0"}};
        QCOMPARE(list->topLevelItemCount(), int(std::size(rows)));
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QCOMPARE(list->topLevelItem(i)->text(0), QString(rows[i][0]));
            QCOMPARE(list->topLevelItem(i)->text(1), QString(rows[i][1]));
        }

        // A repaint draws the picture again and gathers nothing.
        dlg.repaint();
        // The wait lets the repaint and any queued work run; collections staying at 1 shows that
        // only the first show gathered facts.
        QTest::qWait(100);
        QCOMPARE(facts.collections, 1);
        QCOMPARE(list->topLevelItemCount(), int(std::size(rows)));

        // Copy: exactly the report, with its line breaks, and the message.
        const auto text = AnswerNextBox();
        dlg.Button(CDlgSystemInfo::kCmdCopy)->click();
        QCOMPARE(*text, QString("Has been copied to the clipboard!"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromStdString(dlg.m_report));
        // The report starts with the CPU line, then a Video line with an empty value and an empty
        // line, each ending in CR LF; the clipboard compare above proves it was copied unchanged.
        QVERIFY(dlg.m_report.find("CPU:Test CPU\r\nVideo:\r\n\r\n") == 0);

        dlg.Button(CDlgSystemInfo::kCmdOk)->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
    }

    void hardwareCheckFieldsAndWarnings() {
        vlds_test::TempFolder folder;
        // The report address is on loopback; the check is cancelled below, before any report is
        // sent.
        CDlgCheckHw dlg(nullptr, folder.path().string() + "/", "http://127.0.0.1:9/support/report");
        dlg.show();
        QCOMPARE(dlg.windowTitle(), QString("Test hardware"));
        QCOMPARE(dlg.NameEdit()->geometry(), QRect(140, 95, 140, 20));
        QCOMPARE(dlg.ContactEdit()->geometry(), QRect(140, 130, 140, 20));
        QCOMPARE(dlg.ProgressBar()->geometry(), QRect(54, 56, 279, 21));
        QCOMPARE(dlg.ProgressBar()->m_pos, 0);
        QCOMPARE(dlg.Button(CDlgCheckHw::kCmdCheck)->geometry(), QRect(120, 170, 76, 34));
        QCOMPARE(dlg.Notice()->m_drawFormat, 262160u);

        // 32 and 64 characters, no more.
        QTest::keyClicks(dlg.NameEdit(), QString(40, 'n'));
        // Forty characters typed, thirty-two kept: the edit drops every key past its limit, and
        // the contact field below does the same at sixty-four.
        QCOMPARE(dlg.NameEdit()->text(), QString(32, 'n'));
        QTest::keyClicks(dlg.ContactEdit(), QString(70, 'c'));
        QCOMPARE(dlg.ContactEdit()->text(), QString(64, 'c'));

        const struct {
            QString name, contact, warning;
        } warnings[] = {
            {"", "c", "Name field can not be empty, please enter your name!"},
            {"n", "", "Please enter your contact information, we will contact you as soon as possible."},
        };
        // Each case leaves exactly one field empty; the click shows that field's warning, and the
        // check stays stopped.
        for (const auto& w : warnings) {
            dlg.NameEdit()->setText(w.name);
            dlg.ContactEdit()->setText(w.contact);
            const auto text = AnswerNextBox();
            dlg.Button(CDlgCheckHw::kCmdCheck)->click();
            QCOMPARE(*text, w.warning);
            QVERIFY(!dlg.Running());
        }

        // A name of spaces is a name; Enter in an edit starts the check, as the button does, and
        // a second press while it runs starts nothing more (a second worker would take the place
        // of a running one and end the process).
        dlg.NameEdit()->setText("   ");
        // Three spaces pass the name check, so the field is judged only by being empty, not by its
        // trimmed text.
        dlg.ContactEdit()->setText("c");
        QTest::keyClick(dlg.ContactEdit(), Qt::Key_Return);
        // Running is true at once after Enter, before any progress is drawn.
        QVERIFY(dlg.Running());
        dlg.Button(CDlgCheckHw::kCmdCheck)->click();
        // The progress reaching 10 with the DX caption shows the one running check going on after
        // the second press.
        QTRY_COMPARE_WITH_TIMEOUT(dlg.ProgressBar()->m_pos, 10, 5000);
        QCOMPARE(dlg.ProgressBar()->m_caption, QString("DX information is being generated..."));

        // Closing ends the running check before the window goes.
        const auto start = std::chrono::steady_clock::now();
        dlg.Button(CDlgCheckHw::kCmdCancel)->click();
        QVERIFY(!dlg.Running());
        // Cancel waits for the running check to end; twenty seconds bounds that wait.
        QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(20));
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
    }
};

QTEST_MAIN(SupportDlgTest)
#include "SupportDlgTest.moc"
