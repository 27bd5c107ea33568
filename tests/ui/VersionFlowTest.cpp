// The version check behind the window, against a server of the test's own: what the version
// lines, the title and the upgrade button show for each outcome, and a launch.ini replaced.
#include <QtTest>

#include <QFontMetrics>

#include <filesystem>

#include "HttpDownload/MD5Checksum.h"
#include "launcher/VLDSMainDlg.h"
#include "patch/PatchFiles.h"
#include "skin/SkinBtn.h"
#include "skin/SkinProgress.h"
#include "skin/SkinStatic.h"
#include "StaticHttpServer.h"
#include "support/TempFolder.h"

namespace {

// Reports a network, so OnInitDialog goes on to the version check, and an executable named
// launcher.exe, which in the launcher window tests raises no file-name question.
class NetworkDlg : public CVLDSMainDlg {
protected:
    bool QueryNetwork() override { return true; }
    std::string QueryExecutablePath() override { return "/opt/valdor/launcher.exe"; }
};

// GzipFile works on files, so the data goes through "plain" and "plain.gz" in the given folder at
// level 6; each call overwrites both, and callers pass the temporary root, outside the game
// folder.
QByteArray Gzip(const QByteArray& data, const std::string& folder) {
    vlds_test::WriteFile(folder + "/plain", data.toStdString());
    GzipFile(folder + "/plain", folder + "/plain.gz", 6);
    return QByteArray::fromStdString(vlds_test::ReadFile(folder + "/plain.gz"));
}

// The size is cast to 32 bits for GetBufferMD5; the digest comes back as bytes for the descriptor
// and manifest texts.
QByteArray Md5(const QByteArray& data) {
    return QByteArray::fromStdString(GetBufferMD5(data.constData(), static_cast<std::uint32_t>(data.size())));
}

}  // namespace

class VersionFlowTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_root = std::make_unique<vlds_test::TempFolder>();
        std::filesystem::create_directories(m_root->path() / "game");
        // The game folder becomes the current folder, so version.xml and launch.ini written next
        // sit where the launcher reads them, while scratch gzip files stay in the root above.
        m_game = std::make_unique<vlds_test::CurrentFolder>(m_root->path() / "game");
        m_server = std::make_unique<StaticHttpServer>();
        vlds_test::WriteFile("version.xml", "<version><major>1</major><minor>2</minor><build_number>3</build_number></version>");
        // launch.ini points updates at the server's /update/ and the first news page at /news,
        // which is never put, so it gets a 404.
        vlds_test::WriteFile("launch.ini", "[update]\nurl=" + m_server->Url().toStdString() + "update/\n[exposition]\n0=" +
                                               m_server->Url().toStdString() + "news\n");
    }
    void cleanup() {
        // Reverse order of init: the server goes first, then the current folder is restored before
        // the root folder is removed.
        m_server.reset();
        m_game.reset();
        m_root.reset();
    }

    void newerVersionsCanBeUpgradedTo() {
        // Two versions above 1.2.3 (10203): 10204 shows as 1.2.4 and 10300 as 1.3.0; the "Next"
        // line takes the lower and the "Latest" line the higher, though the manifest lists the
        // higher first.
        Serve("[update.url]\nurl=" + m_server->Url().toLatin1() + "patch/\n[version b]\nurl=1.3.0/\nver=10300\n"
              "[version a]\nurl=1.2.4/\nver=10204\n");
        NetworkDlg dlg;
        QVERIFY(dlg.OnInitDialog());
        QTRY_COMPARE_WITH_TIMEOUT(dlg.windowTitle(), QString("ValdorSaga v1.2.3"), 20000);
        QCOMPARE(int(dlg.State()), int(VersionState::canUpgrade));
        QCOMPARE(dlg.VersionLine(0)->m_text, QString("Current 1.2.3"));
        QCOMPARE(dlg.VersionLine(1)->m_text, QString("Next 1.2.4"));
        QCOMPARE(dlg.VersionLine(2)->m_text, QString("Latest 1.3.0"));
        QVERIFY(!dlg.VersionLine(2)->isHidden());
        QVERIFY(!dlg.Button(CVLDSMainDlg::kCmdUpgrade)->isHidden());
        QVERIFY(dlg.ProgressBar()->isHidden());
        QVERIFY(dlg.StatusLine()->isHidden());
        QCOMPARE(dlg.TitleText()->m_text, QString("ValdorSaga v1.2.3"));
        // The upgrade button blinks: its frame alternates every 500 ms.
        const int frame = dlg.Button(CVLDSMainDlg::kCmdUpgrade)->m_frame;
        // Two seconds leave room for several 500 ms switches of the frame.
        QTRY_VERIFY_WITH_TIMEOUT(dlg.Button(CVLDSMainDlg::kCmdUpgrade)->m_frame != frame, 2000);
    }

    // A version text beyond 99.99.99 (only the server's highest version can be one) is cut at
    // its line's slot of 118 pixels, never drawn under what follows.
    void aLongerVersionLineIsCutAtItsSlot() {
        // 2147483647, read as major times 10000 plus minor times 100 plus build, gives major
        // 214748, minor 36 and build 47, so the text starts "Latest 2147" and is far wider than
        // the longest 99.99.99.
        Serve("[update.url]\nurl=" + m_server->Url().toLatin1() + "patch/\n[version b]\nurl=b/\nver=2147483647\n"
              "[version a]\nurl=1.2.4/\nver=10204\n");
        NetworkDlg dlg;
        QVERIFY(dlg.OnInitDialog());
        QTRY_COMPARE_WITH_TIMEOUT(dlg.windowTitle(), QString("ValdorSaga v1.2.3"), 20000);
        const CSkinStatic* line = dlg.VersionLine(2);
        QVERIFY2(line->m_text.startsWith("Latest 2147") && line->m_text.endsWith(QChar(0x2026)),
                 qPrintable(line->m_text));
        // The same width rule as the window's fit check: the icon, a 2 pixel gap and the text's
        // advance must fit in 118.
        QVERIFY(line->m_pictureWidth + 2 + QFontMetrics(line->m_font).horizontalAdvance(line->m_text) <= 118);
    }

    void outcomes_data() {
        // For an empty manifest Serve is not called, so the descriptor is a 404 and the check
        // fails.
        QTest::addColumn<QByteArray>("manifest");  // empty: no descriptor at all
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("line1");
        QTest::newRow("nothing newer") << QByteArray("[version]\nurl=x/\nver=10203\n") << int(VersionState::newest)
                                       << QString("Currently is the highest version");
        QTest::newRow("check failed") << QByteArray() << int(VersionState::checkFailed)
                                      << QString("Version check failed, try again later.");
        // 990001 is 99.0.1, higher than 1.2.3, yet the outcome is checkFailed, with the same line
        // as a missing manifest.
        QTest::newRow("99.0.1 counts as failed") << QByteArray("[version]\nurl=x/\nver=990001\n")
                                                 << int(VersionState::checkFailed)
                                                 << QString("Version check failed, try again later.");
    }

    void outcomes() {
        QFETCH(QByteArray, manifest);
        QFETCH(int, state);
        QFETCH(QString, line1);
        if (!manifest.isEmpty()) Serve(manifest);
        NetworkDlg dlg;
        QVERIFY(dlg.OnInitDialog());
        QTRY_COMPARE_WITH_TIMEOUT(dlg.windowTitle(), QString("ValdorSaga v1.2.3"), 20000);
        QCOMPARE(int(dlg.State()), state);
        QCOMPARE(dlg.VersionLine(1)->m_text, line1);
        QVERIFY(dlg.VersionLine(2)->isHidden());
        QVERIFY(dlg.Button(CVLDSMainDlg::kCmdUpgrade)->isHidden());
    }

    void newLaunchIniIsPutInPlace() {
        // The new file keeps the update url, so later checks still reach this server, and adds a
        // start key.
        const QByteArray newIni = "[update]\nurl=" + m_server->Url().toLatin1() + "update/\nstart=bin/game\n";
        m_server->Put("/update/launch.ini.gz", Gzip(newIni, m_root->path().string()));
        // The md5 in the manifest is of the plain text, while the file served under /update/ is
        // the gzip of it.
        Serve("[launch.ini]\nurl=launch.ini.gz\nmd5=" + Md5(newIni) + "\n");
        NetworkDlg dlg;
        QVERIFY(dlg.OnInitDialog());
        QTRY_COMPARE_WITH_TIMEOUT(dlg.windowTitle(), QString("ValdorSaga v1.2.3"), 20000);
        // The launch.ini on disk now equals the plain text, byte for byte.
        QCOMPARE(QByteArray::fromStdString(vlds_test::ReadFile("launch.ini")), newIni);
        QCOMPARE(int(dlg.State()), int(VersionState::newest));
        QVERIFY(dlg.StatusLine()->isHidden());
        QVERIFY(dlg.ProgressBar()->isHidden());
    }

private:
    // The descriptor and the compressed manifest under /update/.
    void Serve(const QByteArray& manifest) {
        // The descriptor presents the compressed manifest as a single block: file_length and
        // block_size both equal its size, one thread, and blocks_md5 equal to the whole file's
        // digest, since that one block is the file.
        const QByteArray compressed = Gzip(manifest, m_root->path().string());
        const QByteArray digest = Md5(compressed);
        m_server->Put("/update/update.ini.gz", compressed);
        m_server->Put("/update/update.ini.gz.cng",
                      "<patch><file_name>update.ini.gz</file_name><file_md5>" + digest + "</file_md5><file_length>" +
                          QByteArray::number(compressed.size()) + "</file_length><block_size>" +
                          QByteArray::number(compressed.size()) + "</block_size><thread_num>1</thread_num><blocks_md5>" +
                          digest + "</blocks_md5></patch>");
    }

    std::unique_ptr<vlds_test::TempFolder> m_root;
    std::unique_ptr<vlds_test::CurrentFolder> m_game;
    std::unique_ptr<StaticHttpServer> m_server;
};

QTEST_MAIN(VersionFlowTest)

#include "VersionFlowTest.moc"
