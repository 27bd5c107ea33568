// CVLDSMainDlg: the launcher window. A borderless 800 x 600 dialog painted with one picture,
// with the news page, eight bitmap buttons, the version lines, a title and a help text, and,
// while the launcher updates itself, a progress bar with a status line.
//
// It owns the settings, the shared block for the patch program and the update flow (the
// version check, the self-update and the wait for the patch program, on workers of its own),
// for which it is the view: every step the flow shows is posted to the window's thread, in
// order.
#pragma once

#include <QDialog>
#include <QFont>
#include <QRect>
#include <QString>
#include <QTimer>

#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <memory>

#include "launcher/LauncherConfig.h"
#include "launcher/UpdateFlow.h"
#include "launcher/XShareMemory.h"
#include "skin/SkinImage.h"

class CNewsPage;
class CSkinBtn;
class CSkinProgress;
class CSkinStatic;

class CVLDSMainDlg : public QDialog, private UpdateFlowView {
    Q_OBJECT
public:
    // Command ids of the buttons.
    enum Command {
        kCmdOptions = 1000,   // the configuration tool
        kCmdDlc = 1001,       // the DLC tool
        kCmdSupport = 1002,   // customer support
        kCmdStartGame = 1005,
        kCmdUpgrade = 1006,   // start or notify the patch program
        kCmdBind = 1008,      // the account binding page
        kCmdMinimize = 1011,
        kCmdClose = 1012,
    };
    CVLDSMainDlg();
    ~CVLDSMainDlg() override;

    // Runs before the window shows: the executable-name check (false: the launcher handed
    // over to the patch program and must end now), the local version, the layout and the
    // start of the version check.
    bool OnInitDialog();
    void LayoutControls();
    // Tells the patch program through the shared block that the player came back.
    void NotifyUpdater();
    // Carries out one command of a button.
    void OnCommand(int id);
    // Brings the window to the front when its title is exactly title (a second start asks).
    bool ActivateIfTitled(const QString& title);
    // Where a point of the window is: kHitCaption in the drag strip at the top, else kHitClient.
    enum HitTest { kHitClient = 1, kHitCaption = 2 };
    HitTest HitTestAt(const QPoint& windowPoint) const;
    // The two link areas of the background, in window coordinates.
    static QRect LinkArea(int index);

    CSkinBtn* Button(int id) const;
    CSkinStatic* VersionLine(int index) const { return m_texts[index]; }
    CSkinStatic* TitleText() const { return m_texts[3]; }
    CSkinStatic* HelpText() const { return m_texts[4]; }
    CSkinProgress* ProgressBar() const { return m_progress; }
    CSkinStatic* StatusLine() const { return m_status; }
    // The news page control; there is none before the window's first frame nor without a network.
    CNewsPage* NewsPage() const { return m_html; }
    bool NetworkAvailable() const { return m_networkAvailable; }
    VersionState State() const { return m_display.state; }

    // Ends the window: stops the update flow (which ends its workers at once) and closes.
    void EndDialog(int result);

protected:
    // Whether the machine has a network; asked once, during the layout.
    virtual bool QueryNetwork();
    // The full path of the running executable.
    virtual std::string QueryExecutablePath();
    // Asks the file-name question; true for Yes.
    virtual bool AskFileNameQuestion();
    // Opens a program or page as the desktop does; true when it was opened.
    virtual bool Open(const std::string& target, const std::string& workingFolder);

    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    // The update flow's steps, each posted to the window's thread.
    void ShowStatus(const std::string& text) override;
    void HideStatus() override;
    void ClearStatus() override;
    void ShowProgress(bool shown) override;
    void ShowUpgradeButton(bool shown) override;
    void ShowFolderError(std::uint32_t local) override;
    void ShowVersions(const VersionDisplay& display, const LauncherSettings& settings) override;
    void ResumeBlinking() override;
    void RefreshDlcButton() override;
    void HandoffStarted(const std::vector<std::string>& command) override;

    // Runs fn on the window's thread after everything posted before it (at once when called
    // there); dropped once the window has ended.
    void Post(std::function<void()> fn);
    // Runs fn on the window's thread and waits for it, unless the window ends meanwhile.
    void PostAndWait(std::function<void()> fn);
    // The version lines, the title and the caption for a display.
    void ShowVersionState(const VersionDisplay& display);
    void UpdateDlcButton();

    // Gives version line i its text, cut to what fits the line's slot.
    void SetVersionLine(int i, const QString& text, int linesInUse);
    // Loads the news page control and opens the page (after the first frame).
    void OpenNewsPage();

    void OnProgressTimer();
    void OnBlinkTimer();
    void OpenLinkAreasAt(const QPoint& windowPoint);

    LauncherSettings m_settings;
    QFont m_dialogFont;
    CPicture m_background;
    std::future<CPicture> m_backgroundLoad;  // made on a worker while the controls are built

    VersionDisplay m_display;  // what the version lines show
    bool m_networkAvailable = false;

    std::array<CSkinStatic*, 5> m_texts{};  // version lines 0, 1, 2; title; help
    std::array<QString, 5> m_lineTexts;
    std::array<CSkinBtn*, 8> m_buttons{};   // 1000, 1002, 1001, 1006, 1005, 1008, 1012, 1011
    CSkinProgress* m_progress = nullptr;
    CSkinStatic* m_status = nullptr;
    CNewsPage* m_html = nullptr;
    std::string m_newsUrl;  // the news page address at the layout: the page opened at this start

    QTimer m_startTimer;     // once, 1 ms after the layout: starts the update flow
    QTimer m_blinkTimer;     // 500 ms: blinks the upgrade button
    QTimer m_progressTimer;  // 200 ms: the engine's progress into the bar

    XShareMemory m_shareMemory;
    std::string m_shareFilePath;  // base folder + "launcher.temp"
    char m_message[XShareMemory::kSize] = {};

    std::unique_ptr<UpdateFlow> m_flow;  // made with the layout, when the network is known
    std::atomic<bool> m_ending{false};
    bool m_ended = false;
    bool m_painted = false;
};
