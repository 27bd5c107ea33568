// The launcher window on the offscreen platform: its layout, the layout without a network, the
// version lines fitting their slots, the link areas, the drag strip, the executable-name check
// and the commands.
#include <QtTest>

#include <QFontMetrics>
#include <QMessageBox>

#include <filesystem>

#include "launcher/LauncherConfig.h"
#include "launcher/VLDSMainDlg.h"
#include "skin/SkinBtn.h"
#include "skin/SkinProgress.h"
#include "skin/SkinStatic.h"
#include "support/DlgService.h"
#include "support/TempFolder.h"

namespace {

// The window with its outside world replaced: no network, a chosen executable path, a
// recorded answer to the file-name question and a record of what it opens.
class TestDlg : public CVLDSMainDlg {
public:
    std::string executable = "/opt/valdor/launcher.exe";
    bool answerYes = false;
    int questions = 0;
    std::vector<std::pair<std::string, std::string>> opened;  // target, working folder
    bool openSucceeds = false;

protected:
    bool QueryNetwork() override { return false; }
    std::string QueryExecutablePath() override { return executable; }
    bool AskFileNameQuestion() override {
        ++questions;
        return answerYes;
    }
    bool Open(const std::string& target, const std::string& workingFolder) override {
        opened.emplace_back(target, workingFolder);
        return openSucceeds;
    }
};

// Presses a button of the customer-support chooser as soon as it shows.
void ChooseInService(int id) {
    QTimer::singleShot(0, [id] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* chooser = qobject_cast<CDlgService*>(w); chooser && chooser->isVisible()) chooser->Button(id)->click();
    });
}

}  // namespace

class MainDlgTest : public QObject {
    Q_OBJECT

private slots:
    void init() { m_folder = std::make_unique<vlds_test::TempFolder>(true); }
    void cleanup() { m_folder.reset(); }

    void layoutOfEveryControl() {
        TestDlg dlg;
        QVERIFY(dlg.OnInitDialog());
        QCOMPARE(dlg.size(), QSize(800, 600));
        QCOMPARE(dlg.pos(), QPoint(0, 0));
        const std::pair<int, QRect> buttons[] = {
            {1000, {23, 493, 69, 26}},  {1008, {95, 493, 69, 26}},  {1002, {23, 521, 69, 26}},
            {1001, {95, 521, 69, 26}},  {1006, {537, 489, 102, 59}}, {1005, {645, 490, 142, 98}},
            {1011, {758, 7, 12, 12}},   {1012, {775, 7, 12, 12}},
        };
        for (const auto& [id, place] : buttons) {
            QVERIFY2(dlg.Button(id) != nullptr, qPrintable(QString::number(id)));
            QCOMPARE(dlg.Button(id)->geometry(), place);
            QVERIFY(dlg.Button(id)->Strip());  // every strip loads
        }
        QCOMPARE(dlg.VersionLine(0)->geometry(), QRect(175, 510, 218, 16));
        QCOMPARE(dlg.VersionLine(1)->geometry(), QRect(293, 510, 218, 16));
        QCOMPARE(dlg.VersionLine(2)->geometry(), QRect(411, 510, 218, 16));
        QCOMPARE(dlg.TitleText()->geometry(), QRect(10, 5, 140, 17));
        QCOMPARE(dlg.HelpText()->geometry(), QRect(220, 563, 410, 20));
        QVERIFY(dlg.HelpText()->m_alignRight);
        QCOMPARE(dlg.HelpText()->m_text, QString("If you have any questions, please contact us :000-12345678"));
        QCOMPARE(dlg.ProgressBar()->geometry(), QRect(167, 484, 370, 13));
        QCOMPARE(dlg.ProgressBar()->m_innerRect, QRect(13, 2, 346, 10));
        QCOMPARE(dlg.ProgressBar()->m_pos, 0);
        QVERIFY(dlg.ProgressBar()->m_background);
        QVERIFY(dlg.ProgressBar()->isHidden());
        QCOMPARE(dlg.StatusLine()->geometry(), QRect(167, 500, 370, 16));
        QCOMPARE(dlg.StatusLine()->m_drawFormat, 37u);
        QVERIFY(dlg.StatusLine()->isHidden());
    }

    void layoutWithoutNetwork() {
        TestDlg dlg;
        QVERIFY(dlg.OnInitDialog());
        QVERIFY(!dlg.NetworkAvailable());
        QCOMPARE(dlg.NewsPage(), nullptr);
        QCOMPARE(int(dlg.State()), int(VersionState::noNetwork));
        // A missing version.xml is written and reads 0, shown as 1.0.0.
        QVERIFY(std::filesystem::exists("version.xml"));
        QCOMPARE(dlg.VersionLine(0)->m_text, QString("Current 1.0.0"));
        QCOMPARE(dlg.VersionLine(1)->m_text, QString("Network is not available"));
        QVERIFY(dlg.VersionLine(2)->isHidden());
        QVERIFY(dlg.Button(1006)->isHidden());
        QCOMPARE(dlg.windowTitle(), QString("ValdorSaga v1.0.0"));
        QCOMPARE(dlg.TitleText()->m_text, QString("ValdorSaga v1.0.0"));
        QVERIFY(!dlg.Button(1001)->isEnabled());  // no DLC tool in the folder
    }

    // Each version line has a slot of 118 pixels, icon included, up to the next line; a message
    // in the second line has its whole line of 218. Every text fits, with the shortest and the
    // longest version texts, in the font the window draws it in. (Runs in English and, as
    // launcher_window_test_zh, in Chinese.)
    void versionLinesFitTheirSlots() {
        TestDlg dlg;
        QVERIFY(dlg.OnInitDialog());
        const int icon = dlg.VersionLine(0)->m_pictureWidth;
        QCOMPARE(icon, 16);
        struct Case {
            VersionState state;
            std::array<int, 3> slotWidths;
        } const cases[] = {{VersionState::canUpgrade, {118, 118, 118}},
                           {VersionState::noNetwork, {118, 218}},
                           {VersionState::newest, {118, 218}},
                           {VersionState::checkFailed, {118, 218}}};
        for (const Case& c : cases) {
            for (const std::uint32_t version : {0u, 999999u}) {  // 1.0.0 (a major part of 0 shows as 1), 99.99.99
                const VersionDisplay display{c.state, version, version, version};
                const std::array<std::string, 3> texts = VersionLineTexts(display);
                for (int i = 0; i < VersionLinesInUse(display); ++i) {
                    const QString text = QString::fromStdString(texts[i]);
                    const int width = icon + 2 + QFontMetrics(dlg.VersionLine(i)->m_font).horizontalAdvance(text);
                    QVERIFY2(width <= c.slotWidths[i], qPrintable(QString("%1: %2 pixels").arg(text).arg(width)));
                }
            }
        }
    }

    void dlcButtonFollowsItsFile() {
        vlds_test::WriteFile("ValdorDLCTools.exe", "tool");
        TestDlg dlg;
        QVERIFY(dlg.OnInitDialog());
        QVERIFY(dlg.Button(1001)->isEnabled());
    }

    void linkAreas() {
        QCOMPARE(CVLDSMainDlg::LinkArea(0), QRect(30, 560, 120, 24));
        QCOMPARE(CVLDSMainDlg::LinkArea(1), QRect(160, 563, 40, 18));
        TestDlg dlg;
        QVERIFY(dlg.OnInitDialog());
        dlg.show();
        QTest::mouseClick(&dlg, Qt::LeftButton, {}, QPoint(35, 570));
        QTest::mouseClick(&dlg, Qt::LeftButton, {}, QPoint(199, 580));
        QTest::mouseClick(&dlg, Qt::LeftButton, {}, QPoint(155, 570));  // between the two
        QTest::mouseClick(&dlg, Qt::LeftButton, {}, QPoint(35, 584));   // just below the first
        QCOMPARE(dlg.opened.size(), size_t(2));
        QCOMPARE(dlg.opened[0].first, std::string(kLinkAreaUrl1));
        QCOMPARE(dlg.opened[1].first, std::string(kLinkAreaUrl2));
    }

    void dragStrip() {
        TestDlg dlg;
        QVERIFY(dlg.OnInitDialog());
        QCOMPARE(dlg.HitTestAt(QPoint(400, 0)), CVLDSMainDlg::kHitCaption);
        QCOMPARE(dlg.HitTestAt(QPoint(0, 29)), CVLDSMainDlg::kHitCaption);
        QCOMPARE(dlg.HitTestAt(QPoint(799, 10)), CVLDSMainDlg::kHitCaption);
        QCOMPARE(dlg.HitTestAt(QPoint(400, 30)), CVLDSMainDlg::kHitClient);
        QCOMPARE(dlg.HitTestAt(QPoint(400, 300)), CVLDSMainDlg::kHitClient);
    }

    void executableName() {
        struct Case {
            const char* path;
            bool asked;
        } const cases[] = {{"/opt/valdor/launcher.exe", false}, {"/opt/valdor/LAUNCHER.EXE", false},
                           {"/opt/valdor/launcher", true},      {"/opt/launcher.exe/game.bin", true}};
        for (const auto& c : cases) {
            TestDlg dlg;
            dlg.executable = c.path;
            QVERIFY(dlg.OnInitDialog());  // No: the launcher carries on
            QCOMPARE(dlg.questions, c.asked ? 1 : 0);
        }
    }

    void executableNameYesHandsOver() {
        // A stand-in patch program that records its arguments.
        vlds_test::WriteFile("update.exe", "#!/bin/sh\nprintf '%s\\n' \"$@\" > handed-over\n");
        std::filesystem::permissions("update.exe", std::filesystem::perms::owner_all);
        TestDlg dlg;
        dlg.executable = "/opt/my games/valdor.bin";
        dlg.answerYes = true;
        QVERIFY(!dlg.OnInitDialog());
        QTRY_VERIFY(std::filesystem::exists("handed-over"));
        QTRY_COMPARE(QString::fromStdString(vlds_test::ReadFile("handed-over")), QString("/t\n/opt/my games/valdor.bin\n"));
    }

    void commands() {
        TestDlg dlg;
        QVERIFY(dlg.OnInitDialog());
        dlg.show();
        const std::string base = std::filesystem::current_path().string() + "/";

        // A game program that cannot be opened leaves the launcher as it was.
        dlg.OnCommand(CVLDSMainDlg::kCmdStartGame);
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.opened.back(), std::make_pair(base + "Valdor.exe", std::string()));

        dlg.OnCommand(CVLDSMainDlg::kCmdOptions);
        QCOMPARE(dlg.opened.back(), std::make_pair(std::string("ValdorConfigTool.exe"), base));
        dlg.OnCommand(CVLDSMainDlg::kCmdDlc);
        QCOMPARE(dlg.opened.back(), std::make_pair(std::string("ValdorDLCTools.exe"), std::string()));
        dlg.OnCommand(CVLDSMainDlg::kCmdBind);
        QCOMPARE(dlg.opened.back(), std::make_pair(std::string(kBindPageUrl), std::string()));
        // Customer support: the chooser closed without a choice does nothing more; the service
        // centre opens its page.
        const size_t opens = dlg.opened.size();
        ChooseInService(CDlgService::kCmdOk);
        dlg.OnCommand(CVLDSMainDlg::kCmdSupport);
        QCOMPARE(dlg.opened.size(), opens);
        ChooseInService(CDlgService::kCmdServiceCentre);
        dlg.OnCommand(CVLDSMainDlg::kCmdSupport);
        QCOMPARE(dlg.opened.back(), std::make_pair(std::string(kServiceCentreUrl), std::string()));

        // Upgrade without a network: a warning, nothing started.
        auto text = std::make_shared<QString>();
        QTimer::singleShot(0, [text] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    *text = box->text();
                    box->done(QMessageBox::Ok);
                }
        });
        dlg.OnCommand(CVLDSMainDlg::kCmdUpgrade);
        QCOMPARE(*text, QString("Network is not available"));

        dlg.OnCommand(CVLDSMainDlg::kCmdMinimize);
        QVERIFY(dlg.isMinimized());

        // A game program that opens ends the launcher with OK.
        dlg.openSucceeds = true;
        dlg.OnCommand(CVLDSMainDlg::kCmdStartGame);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY(!dlg.isVisible());
    }

    void closeButtonEndsTheWindow() {
        TestDlg dlg;
        QVERIFY(dlg.OnInitDialog());
        dlg.show();
        QTest::mouseClick(dlg.Button(CVLDSMainDlg::kCmdClose), Qt::LeftButton);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
    }

private:
    std::unique_ptr<vlds_test::TempFolder> m_folder;
};

QTEST_MAIN(MainDlgTest)
#include "MainDlgTest.moc"
