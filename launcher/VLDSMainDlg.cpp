/*
 * The launcher's main window: it lays skinned buttons, version lines, a status line and a progress
 * bar over a background picture, and serves as the update flow's view. Every view call from a flow
 * worker goes through Post, which queues the step onto the window's thread and drops it once the
 * window has ended; ShowFolderError blocks the worker through PostAndWait instead. OnInitDialog
 * must run before the window shows: LayoutControls creates the flow, and the one-shot start timer
 * starts it once the event loop runs. EndDialog is the single way out: it stops the flow before
 * marking the window ended, then removes the temp folder and the shared file.
 */
#include "launcher/VLDSMainDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <future>

#include "launcher/NewsPage.h"
#include "launcher/OfflineNews.h"
#include "launcher/PatchHandoff.h"
#include "launcher/Product.h"
#include "launcher/ShellOpen.h"
#include "launcher/VersionFile.h"
#include "patch/PatchFiles.h"
#include "platform/Files.h"
#include "platform/Network.h"
#include "platform/SharedBlock.h"
#include "platform/SystemFacts.h"
#include "platform/Text.h"
#include "skin/SkinBtn.h"
#include "skin/SkinProgress.h"
#include "skin/SkinStatic.h"
#include "skin/SkinText.h"
#include "skin/SkinWindow.h"
#include "support/DlgCheckHw.h"
#include "support/DlgService.h"
#include "support/DlgSystemInfo.h"

namespace {

// Picks the text for the player's language through UiText and reads its bytes as UTF-8 for the
// widgets.
QString Ui(const char* chinese, const char* english) { return QString::fromUtf8(UiText(chinese, english)); }

QString Qs(const std::string& text) { return QString::fromStdString(text); }

// Where each button goes, in the order the window lays them out: id, strip, x, y, w, h.
struct ButtonPlace {
    // bitmap is the resource id of the button's picture strip, which LayoutControls loads with
    // four frames.
    int id, bitmap, x, y, width, height;
};
// Ids are looked up through Button(), so this order need not match kButtonOrder, but every id here
// must also appear there, since LayoutControls uses Button's result without a check.
constexpr ButtonPlace kButtonPlaces[] = {
    {CVLDSMainDlg::kCmdOptions, 152, 23, 493, 69, 26},   {CVLDSMainDlg::kCmdBind, 146, 95, 493, 69, 26},
    {CVLDSMainDlg::kCmdSupport, 150, 23, 521, 69, 26},   {CVLDSMainDlg::kCmdDlc, 186, 95, 521, 69, 26},
    {CVLDSMainDlg::kCmdUpgrade, 145, 537, 489, 102, 59}, {CVLDSMainDlg::kCmdStartGame, 147, 645, 490, 142, 98},
    {CVLDSMainDlg::kCmdMinimize, 151, 758, 7, 12, 12},   {CVLDSMainDlg::kCmdClose, 148, 775, 7, 12, 12},
};
// The buttons in the order the window keeps them, with their captions.
constexpr std::pair<int, const char*> kButtonOrder[] = {
    {CVLDSMainDlg::kCmdOptions, "选项"},   {CVLDSMainDlg::kCmdSupport, "客服支持"}, {CVLDSMainDlg::kCmdDlc, "系统信息"},
    {CVLDSMainDlg::kCmdUpgrade, "升级版本"}, {CVLDSMainDlg::kCmdStartGame, "开始游戏"}, {CVLDSMainDlg::kCmdBind, "bind"},
    {CVLDSMainDlg::kCmdClose, "X"},        {CVLDSMainDlg::kCmdMinimize, "-"},
};

// Compared with an unsigned tick difference, which stays right across a wrap of the tick: a tick
// of 100 after a last notify at 4294967000 gives a difference of 396.
constexpr unsigned kTabNotifyInterval = 500;  // ms between two notifications by the Tab key
const QRect kStatusArea = RectFromEdges(167, 500, 537, 516);
// The news page sits under every other control (OpenNewsPage lowers it), so the buttons and lines
// overlapping its edges stay visible.
const QRect kNewsPageArea = RectFromEdges(17, 29, 784, 482);
// Each version line is 218 pixels wide, and the lines overlap: a line's text, its icon
// included, has a slot of 118 pixels, up to the next line (the third ends there too, before the
// upgrade button). A message in the second line, with no third line, has its whole line.
const QRect kVersionLineAreas[] = {RectFromEdges(175, 510, 393, 526), RectFromEdges(293, 510, 511, 526),
                                   RectFromEdges(411, 510, 629, 526)};
// The distance from one line's left edge to the next: 293 - 175 = 411 - 293 = 118.
constexpr int kVersionSlotWidth = 118;

// The tick of the last notification by the Tab key, for the whole process.
unsigned g_lastTabNotify = 0;

// For the tests and the start-up benchmark (VLDS_REPORT_STEPS set): what the window shows, one
// line each on the standard error, when it shows it.
void ReportStep(const QString& line) {
    // Static, so the environment is read only once, at the first report.
    static const bool report = qEnvironmentVariableIsSet("VLDS_REPORT_STEPS");
    if (!report) return;
    // Flushed at once, so a reader sees each step when it happens and in the order the window
    // shows them.
    std::fputs((line.toUtf8() + '\n').constData(), stderr);
    std::fflush(stderr);
}

}  // namespace

// A frameless top-level window with no parent; dragging is done by hand through HitTestAt and
// mousePressEvent.
CVLDSMainDlg::CVLDSMainDlg() : QDialog(nullptr, Qt::Window | Qt::FramelessWindowHint) {
    // The two slowest steps before the first frame run on a worker while the window builds its
    // controls: decoding the background picture, and filling the font database (reading the
    // system's font configuration), which the first font of the skin that is measured needs.
    m_backgroundLoad = std::async(std::launch::async, [] {
        (void)QFontMetrics(SkinFont(QStringLiteral("MS Shell Dlg"), 9)).height();
        // The font measurement only warms the font database on the worker; the picture is the
        // future's result, collected (and waited for, if still decoding) in LayoutControls.
        return LoadImageResource(175);
    });
    // The big icon 173 and the small icon 174 in one window icon.
    QIcon icon = LoadIconResource(173);
    // The small icon's sizes join the big icon's, so the window system can pick either size from
    // one icon.
    const QIcon small = LoadIconResource(174);
    for (const QSize& size : small.availableSizes()) icon.addPixmap(small.pixmap(size));
    setWindowIcon(icon);
    m_dialogFont = SkinFont(QStringLiteral("MS Shell Dlg"), 11);
    setFont(m_dialogFont);
    // The settings are read here, before OnInitDialog, which needs the base folder and the tool
    // paths.
    m_settings.InitBaseFolder();
    m_settings.LoadLauncherConfig();

    // The buttons are made in kButtonOrder's order, so m_buttons[i] belongs to kButtonOrder[i];
    // Button() relies on this pairing.
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        m_buttons[i] = new CSkinBtn(QString::fromUtf8(kButtonOrder[i].second), this);
        const int id = kButtonOrder[i].first;
        // The id is captured by value, so each button sends its own command to OnCommand.
        connect(m_buttons[i], &QPushButton::clicked, this, [this, id] { OnCommand(id); });
    }
    // Enter starts the game.
    Button(kCmdStartGame)->setDefault(true);

    // Single shot after 1 ms: the flow starts once the event loop runs, never inside OnInitDialog;
    // m_flow exists by then because LayoutControls creates it before the timer starts.
    m_startTimer.setSingleShot(true);
    m_startTimer.setInterval(1);
    connect(&m_startTimer, &QTimer::timeout, this, [this] { m_flow->Start(); });
    // The upgrade button takes one blink step every 500 ms; the progress bar polls the engine
    // every 200 ms while it is shown.
    m_blinkTimer.setInterval(500);
    connect(&m_blinkTimer, &QTimer::timeout, this, &CVLDSMainDlg::OnBlinkTimer);
    m_progressTimer.setInterval(200);
    connect(&m_progressTimer, &QTimer::timeout, this, &CVLDSMainDlg::OnProgressTimer);

    setMouseTracking(true);
    // Installed on the whole application so Tab releases in any child widget reach eventFilter;
    // the destructor removes it.
    qApp->installEventFilter(this);
}

CVLDSMainDlg::~CVLDSMainDlg() {
    // Ends the dialog first, so the flow is stopped and its workers have ended before the members
    // they use go away; EndDialog returns at once if the window had ended already.
    EndDialog(QDialog::Rejected);
    qApp->removeEventFilter(this);
}

// A linear search over the eight buttons; null for an id not in kButtonOrder.
CSkinBtn* CVLDSMainDlg::Button(int id) const {
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        if (kButtonOrder[i].first == id) return m_buttons[i];
    return nullptr;
}

bool CVLDSMainDlg::OnInitDialog() {
    // The patch program knows the launcher as launcher.exe; another name would break its update.
    const std::string exePath = QueryExecutablePath();
    m_settings.exePath = exePath;
    // With no '/' in the path, rfind gives npos and npos + 1 wraps to 0, so the whole path counts
    // as the name.
    const std::string exeName = exePath.substr(exePath.rfind('/') + 1);
    // The name is compared without regard to case, so LAUNCHER.EXE passes; answering No goes on
    // with the normal start.
    if (!platform::EqualsIgnoreCase(exeName, "launcher.exe") && AskFileNameQuestion()) {
        // The patch program gets the rename switch and the current path; the window then ends and
        // false tells InitInstance not to show it.
        StartProgram(UpdaterCommand(m_settings.baseFolder, kSwitchRename, exePath));
        EndDialog(QDialog::Accepted);
        return false;
    }

    // Read before LayoutControls, which hands this local version to the flow.
    m_display.local = ReadLocalVersion();
    LayoutControls();
    m_startTimer.start();
    Button(kCmdUpgrade)->hide();
    // NotifyUpdater writes through this file, and EndDialog deletes it.
    m_shareFilePath = m_settings.baseFolder + "launcher.temp";
    return true;
}

void CVLDSMainDlg::LayoutControls() {
    // Fixed at 800 by 600, the size paintEvent draws the background picture at.
    move(0, 0);
    setFixedSize(800, 600);
    for (const auto& place : kButtonPlaces) {
        CSkinBtn* button = Button(place.id);
        button->LoadStrip(place.bitmap, 4);
        button->setGeometry(place.x, place.y, place.width, place.height);
    }
    setWindowTitle(QString::fromUtf8(ProductTitle()));

    // The news page control comes after the window's first frame (OpenNewsPage): loading the
    // web engine takes longer than everything else the window does before it shows.
    m_networkAvailable = QueryNetwork();
    // The news address is kept apart because ShowVersions later replaces m_settings with what the
    // flow reads again.
    m_newsUrl = m_settings.newsUrl;
    // Built after the network query, with the same answer the upgrade command checks; the network
    // is not queried again later.
    m_flow = std::make_unique<UpdateFlow>(static_cast<UpdateFlowView&>(*this), m_settings, m_networkAvailable, m_display.local);

    // The three version lines get their places now; their texts come from ShowVersionState.
    for (int i = 0; i < 3; ++i) {
        m_texts[i] = new CSkinStatic(this);
        m_texts[i]->setGeometry(kVersionLineAreas[i]);
        m_texts[i]->show();
    }
    // Slot 3 is the title in the top-left corner, slot 4 the help line at the bottom.
    m_texts[3] = new CSkinStatic(this);
    m_texts[3]->setGeometry(RectFromEdges(10, 5, 150, 22));
    m_texts[3]->SetText(QString::fromUtf8(ProductTitle()), kSkinTextColour, false);
    m_texts[3]->SetLogFont(m_dialogFont);
    m_texts[4] = new CSkinStatic(this);
    m_texts[4]->setGeometry(RectFromEdges(220, 563, 630, 583));
    m_texts[4]->SetText(Ui("激活过程遇到任何疑问，请拨打客服电话：000-12345678",
                           "If you have any questions, please contact us :000-12345678"),
                        kSkinTextColour, true);
    QFont helpFont = m_dialogFont;
    // A weight between QFont::Medium (500) and QFont::DemiBold (600).
    helpFont.setWeight(QFont::Weight(560));
    m_texts[4]->SetLogFont(helpFont);

    // Blocks until the constructor's worker has decoded the picture; a future's get can be called
    // only once, which holds because LayoutControls runs once per start.
    m_background = m_backgroundLoad.get();

    m_progress = new CSkinProgress(this);
    m_progress->setGeometry(RectFromEdges(167, 484, 537, 497));
    // The inner rectangle, relative to the control, is where the bar is drawn; the bar stays
    // hidden at 0 until ShowProgress.
    m_progress->m_background = LoadBitmapResource(194);
    m_progress->SetBarBitmaps(196, 197, 195);
    m_progress->m_innerRect = RectFromEdges(13, 2, 359, 12);
    m_progress->m_pos = 0;
    m_progress->hide();

    m_status = new CSkinStatic(this);
    m_status->setGeometry(kStatusArea);
    m_status->m_drawFormat = kTextCenter | kTextVCenter | kTextSingleLine;
    m_status->hide();

    // The controls stack in creation order; the buttons, made first, stay on top.
    for (CSkinBtn* button : m_buttons) button->raise();

    // Without a network the versions are shown now: the flow's ShowVersions reaches Post on this
    // thread, which runs the step at once, so the lines are filled before the first frame.
    if (!m_networkAvailable) m_flow->ShowVersionState();
}

// Runs on the window's thread only, through Post or from LayoutControls.
void CVLDSMainDlg::ShowVersionState(const VersionDisplay& display) {
    m_display = display;
    const std::array<std::string, 3> lines = VersionLineTexts(display);
    for (std::size_t i = 0; i < lines.size(); ++i) m_lineTexts[i] = Qs(lines[i]);
    const int linesInUse = VersionLinesInUse(display);
    // Only an offered upgrade shows the button and starts it blinking; every other state hides the
    // third line and the button.
    if (display.state == VersionState::canUpgrade) {
        Button(kCmdUpgrade)->show();
        m_blinkTimer.start();
    } else {
        m_texts[2]->hide();
        Button(kCmdUpgrade)->hide();
    }
    QStringList shown;
    for (int i = 0; i < linesInUse; ++i) shown << m_lineTexts[i];
    ReportStep(QStringLiteral("lines: ") + shown.join(QStringLiteral(" | ")));
    // Each line is laid out knowing how many are in use, so a second line without a third gets its
    // whole width.
    for (int i = 0; i < linesInUse; ++i) {
        SetVersionLine(i, m_lineTexts[i], linesInUse);
        m_texts[i]->show();
        m_texts[i]->update();
    }

    // The window title gets the version too; ActivateIfTitled compares it with
    // TitleWithVersion(ReadLocalVersion()) from a second start, so before this step only
    // ProductTitle is shown and such a request finds no match.
    const QString title = Qs(TitleWithVersion(display.local));
    m_texts[3]->SetText(title, kSkinTextColour, false);
    QFont titleFont = m_dialogFont;
    titleFont.setWeight(QFont::Weight(500));
    titleFont.setStyleStrategy(QFont::PreferQuality);
    m_texts[3]->SetLogFont(titleFont);
    m_texts[3]->update();
    setWindowTitle(title);
    // Uses the DLC tool path from the settings ShowVersions has just applied.
    UpdateDlcButton();
}

void CVLDSMainDlg::SetVersionLine(int i, const QString& text, int linesInUse) {
    CSkinStatic* line = m_texts[i];
    // The icon is loaded first so m_pictureWidth is known when the room for the text is worked
    // out.
    line->LoadIconPicture();
    // For an icon 16 pixels wide: the first or third line, or the second beside a third, gets 118
    // - 16 - 2 = 100 pixels; the second of two lines gets 218 - 16 - 2 = 200.
    const int slot = i == 1 && linesInUse == 2 ? kVersionLineAreas[1].width() : kVersionSlotWidth;
    // The text starts 2 pixels after the icon; what does not fit the slot is cut, so that it never
    // runs under the next line (the texts fit up to version 99.99.99).
    const int room = slot - line->m_pictureWidth - 2;
    // Measured with the line's own font, so the cut matches what is drawn.
    line->SetText(QFontMetrics(line->m_font).elidedText(text, Qt::ElideRight, room), kSkinTextColour, false);
}

void CVLDSMainDlg::OpenNewsPage() {
    // At most one page, and none after the window has ended; when LoadNewsPage gives null the
    // window goes on without a page.
    if (m_ended || m_html != nullptr) return;
    m_html = LoadNewsPage(this);
    if (m_html == nullptr) return;
    QWidget* page = m_html->Widget();
    page->setGeometry(kNewsPageArea);
    // Lowered beneath every other control of the window.
    page->lower();
    // Links that ask for a new window open in the desktop's browser; only web addresses leave
    // the page that way, never a file or a program.
    m_html->SetNewWindowHandler([this](const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            Open(url.toString(QUrl::FullyEncoded).toStdString(), std::string());
    });
    // The offline page is built for the page area's top-left corner.
    m_html->SetOfflinePage([] { return OfflineNewsPage(kNewsPageArea.topLeft()); });
    m_html->Navigate(Qs(m_newsUrl));
    page->show();
}

void CVLDSMainDlg::UpdateDlcButton() { Button(kCmdDlc)->setEnabled(platform::FileExists(m_settings.dlcTool)); }

// On the window's thread the step runs at once; from a worker it is queued with this window as
// context, and a step delivered after EndDialog set m_ended is dropped.
void CVLDSMainDlg::Post(std::function<void()> fn) {
    if (QThread::currentThread() == thread()) {
        if (!m_ended) fn();
        return;
    }
    QMetaObject::invokeMethod(this, [this, fn = std::move(fn)] {
        if (!m_ended) fn();
    }, Qt::QueuedConnection);
}

// Polls every 50 ms; EndDialog sets m_ending before it calls Stop, so a worker waiting here
// returns within about 50 ms and Stop's wait for the workers can finish.
void CVLDSMainDlg::PostAndWait(std::function<void()> fn) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    // The promise is shared between the queued step and this waiter; when the step is dropped the
    // promise is never set, and only m_ending ends the loop.
    Post([fn = std::move(fn), done] {
        fn();
        done->set_value();
    });
    // The window may end meanwhile: then the step never runs, and the worker goes on.
    while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (m_ending) return;
    }
}

void CVLDSMainDlg::ShowStatus(const std::string& text) {
    // The text is converted on the worker and the copy goes into the step.
    Post([this, text = Qs(text)] {
        ReportStep(QStringLiteral("status: ") + text);
        m_status->SetText(text, kSkinTextColour, false);
        m_status->show();
        m_status->update();
    });
}

void CVLDSMainDlg::HideStatus() {
    Post([this] {
        m_status->hide();
        // Repaints the background under the hidden control.
        update(kStatusArea);
    });
}

void CVLDSMainDlg::ClearStatus() {
    Post([this] {
        // The control stays shown with no text; the colour does not matter with an empty text.
        m_status->SetText(QString(), QColor(0, 0, 0), false);
        update(kStatusArea);
    });
}

void CVLDSMainDlg::ShowProgress(bool shown) {
    Post([this, shown] {
        if (shown) {
            // The engine is polled only while the bar is shown.
            m_progressTimer.start();
            m_progress->show();
        } else {
            m_progressTimer.stop();
            m_progress->hide();
        }
    });
}

void CVLDSMainDlg::ShowUpgradeButton(bool shown) {
    Post([this, shown] { Button(kCmdUpgrade)->setVisible(shown); });
}

void CVLDSMainDlg::ShowFolderError(std::uint32_t local) {
    // The box is modal on the window's thread while the worker waits; after it closes, the first
    // line is laid out alone in its 118-pixel slot.
    PostAndWait([this, local] {
        QMessageBox::critical(this, QString::fromUtf8(ProductTitle()),
                              Ui("文件夹创建失败，\n\n请以管理员身份运行本程序。",
                                 "Folder creation failed, \n\n Please run this program as an administrator."));
        m_lineTexts[0] = Qs(CurrentVersionLine(local));
        SetVersionLine(0, m_lineTexts[0], 1);
        m_texts[0]->update();
        m_texts[3]->SetText(Qs(TitleWithVersion(local)), kSkinTextColour, false);
        m_texts[3]->update();
    });
}

void CVLDSMainDlg::ShowVersions(const VersionDisplay& display, const LauncherSettings& settings) {
    // The display and the settings are copied into the step, so the worker's objects may change
    // after the call; the settings are applied first, because ShowVersionState ends with
    // UpdateDlcButton.
    Post([this, display, settings] {
        m_settings = settings;
        ShowVersionState(display);
    });
}

void CVLDSMainDlg::ResumeBlinking() {
    Post([this] {
        ReportStep(QStringLiteral("blinking"));
        m_blinkTimer.start();
    });
}

void CVLDSMainDlg::RefreshDlcButton() {
    Post([this] { UpdateDlcButton(); });
}

// Only reported; the words are converted on the worker before posting.
void CVLDSMainDlg::HandoffStarted(const std::vector<std::string>& command) {
    QStringList words;
    for (const std::string& word : command) words << Qs(word);
    Post([words] { ReportStep(QStringLiteral("handoff: ") + words.join(QLatin1Char(' '))); });
}

// The shared block is created at launcher.temp in the base folder on first use and kept open until
// EndDialog closes it; each call writes a message with the current tick.
void CVLDSMainDlg::NotifyUpdater() {
    if (!m_shareMemory.Created()) m_shareMemory.Create(m_shareFilePath);
    FormatShareMessage(m_message, platform::GetTickCount());
    m_shareMemory.Write(m_message);
}

void CVLDSMainDlg::OnCommand(int id) {
    switch (id) {
    case kCmdOptions:
        Open(m_settings.configTool, m_settings.baseFolder);
        break;
    case kCmdDlc:
        Open(m_settings.dlcTool, std::string());
        break;
    case kCmdStartGame:
        // The window ends only when the game program could be opened.
        if (Open(m_settings.gameProgram, std::string())) EndDialog(QDialog::Accepted);
        break;
    case kCmdUpgrade: {
        if (!m_networkAvailable) {
            QMessageBox::warning(this, QString::fromUtf8(ProductTitle()), Ui("没有可用的网络", "Network is not available"));
            break;
        }
        // A patch program that runs already is notified instead of started; in every outcome the
        // blinking stops.
        if (m_flow->StartUpgrade() == UpdateFlow::Upgrade::running) NotifyUpdater();
        m_blinkTimer.stop();
        CSkinBtn* upgrade = Button(kCmdUpgrade);
        // Leaves the button's frame alone while the pointer is over it or it shows frame 3.
        if (!upgrade->m_hovering && upgrade->m_frame != 3) {
            upgrade->m_blinkCount = 0;
            upgrade->m_frame = 0;
            upgrade->Redraw();
        }
        break;
    }
    case kCmdBind:
        Open(kBindPageUrl, std::string());
        break;
    case kCmdMinimize:
        showMinimized();
        break;
    case kCmdClose:
        EndDialog(QDialog::Rejected);
        break;
    case kCmdSupport: {
        // The chooser records the choice; the window acts on it once the chooser has gone.
        CDlgService service(this, !m_settings.supportUrl.empty());
        service.exec();
        if (service.m_result == CDlgService::kServiceCentre) {
            Open(kServiceCentreUrl, std::string());
        } else if (service.m_result == CDlgService::kSystemInfo) {
            platform::LinuxSystemFacts facts;
            // The facts get the news page engine's browser version as well.
            facts.browserVersion = NewsPageBrowserVersion().toStdString();
            CDlgSystemInfo(this, facts).exec();
        } else if (service.m_result == CDlgService::kHardwareCheck) {
            CDlgCheckHw(this, m_settings.baseFolder, m_settings.supportUrl).exec();
        }
        break;
    }
    default:
        break;
    }
}

void CVLDSMainDlg::EndDialog(int result) {
    // Once only: the destructor, the close button, closeEvent and reject all come here.
    if (m_ended) return;
    // Hidden first, so the window disappears while Stop waits for the workers.
    hide();
    m_ending = true;
    // Every wait of the flow notices the stop within a fraction of a second; steps it posted
    // before are dropped, and no patch program starts after it.
    if (m_flow) m_flow->Stop();
    // Set only after Stop: steps the workers queued meanwhile run after this point and are
    // dropped.
    m_ended = true;
    m_startTimer.stop();
    m_blinkTimer.stop();
    m_progressTimer.stop();

    if (m_flow && m_networkAvailable) {
        const std::string& tempFolder = m_flow->Engine().m_tempFolder;
        // The temp folder is deleted only after a start with a network, and only when its path
        // contains "TEMP" (the case matters).
        if (tempFolder.find("TEMP") != std::string::npos) DeleteFolderTree(tempFolder);
    }
    m_shareMemory.Close();
    if (!m_shareFilePath.empty() && platform::FileExists(m_shareFilePath)) platform::DeleteFile(m_shareFilePath);
    // Emits finished, which quits the event loop InitInstance runs the window in.
    done(result);
}

void CVLDSMainDlg::closeEvent(QCloseEvent* e) {
    EndDialog(QDialog::Rejected);
    e->accept();
}

// Escape and other rejections go through EndDialog too, so the flow is stopped.
void CVLDSMainDlg::reject() { EndDialog(QDialog::Rejected); }

bool CVLDSMainDlg::ActivateIfTitled(const QString& title) {
    // False when the titles differ or the window has ended; otherwise it comes back from the
    // taskbar if minimised and is raised and activated.
    if (windowTitle() != title || m_ended) return false;
    if (isMinimized()) showNormal();
    else show();
    raise();
    activateWindow();
    return true;
}

CVLDSMainDlg::HitTest CVLDSMainDlg::HitTestAt(const QPoint& windowPoint) const {
    // Only points inside the window in its top kDragStripHeight rows count as caption.
    return windowPoint.y() >= 0 && windowPoint.y() < kDragStripHeight && rect().contains(windowPoint) ? kHitCaption
                                                                                                      : kHitClient;
}

QRect CVLDSMainDlg::LinkArea(int index) {
    return index == 0 ? RectFromEdges(30, 560, 150, 584) : RectFromEdges(160, 563, 200, 581);
}

void CVLDSMainDlg::OpenLinkAreasAt(const QPoint& windowPoint) {
    const char* const addresses[] = {kLinkAreaUrl1, kLinkAreaUrl2};
    // The two areas do not overlap (30–150 and 160–200), so at most one address opens per press.
    for (int i = 0; i < 2; ++i)
        if (LinkArea(i).contains(windowPoint)) Open(addresses[i], std::string());
}

void CVLDSMainDlg::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    DrawPicture(dc, m_background, 0, 0, 800, 600);
    // The first paint only schedules the news page through a zero timer, so this frame reaches the
    // screen before the page's libraries load.
    if (!m_painted) {
        m_painted = true;
        // The frame reaches the screen before the page's libraries load.
        if (m_networkAvailable) QTimer::singleShot(0, this, &CVLDSMainDlg::OpenNewsPage);
        ReportStep(QStringLiteral("first paint"));
    }
}

void CVLDSMainDlg::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        const QPoint point = e->position().toPoint();
        // A left press in the drag strip hands the move to the window system and skips the base
        // handler; other presses may open a link area first.
        if (HitTestAt(point) == kHitCaption) {
            if (windowHandle() != nullptr) windowHandle()->startSystemMove();
            return;
        }
        OpenLinkAreasAt(point);
    }
    QDialog::mousePressEvent(e);
}

void CVLDSMainDlg::mouseMoveEvent(QMouseEvent* e) {
    const QPoint point = e->position().toPoint();
    const bool overLink = LinkArea(0).contains(point) || LinkArea(1).contains(point);
    // A pointing hand over either link area, else the arrow.
    setCursor(overLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QDialog::mouseMoveEvent(e);
}

void CVLDSMainDlg::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    // Brought back from the taskbar (never by a click: a minimised window cannot be clicked).
    if (e->type() == QEvent::WindowStateChange &&
        (static_cast<QWindowStateChangeEvent*>(e)->oldState() & Qt::WindowMinimized) && !isMinimized())
        NotifyUpdater();
}

bool CVLDSMainDlg::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Tab && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        const unsigned now = platform::GetTickCount();
        // With the last tick at 0 at start, the first Tab notifies only once the tick is above
        // 500.
        if (now - g_lastTabNotify > kTabNotifyInterval) {
            g_lastTabNotify = now;
            NotifyUpdater();
        }
    }
    return QDialog::eventFilter(watched, e);
}

void CVLDSMainDlg::OnProgressTimer() {
    // Clamped to 100; should the engine report a negative value, the cast makes it large, so -1
    // becomes 4294967295 and shows as 100.
    const auto progress = static_cast<std::uint32_t>(m_flow->Engine().GetProgress());
    const int pos = progress >= 100 ? 100 : static_cast<int>(progress);
    m_progress->m_pos = pos;
    m_progress->update();
}

void CVLDSMainDlg::OnBlinkTimer() { Button(kCmdUpgrade)->BlinkStep(); }

bool CVLDSMainDlg::QueryNetwork() { return platform::IsNetworkAlive(); }

std::string CVLDSMainDlg::QueryExecutablePath() { return platform::ExecutablePath(); }

bool CVLDSMainDlg::AskFileNameQuestion() {
    // True only for Yes; No or closing the box goes on with the start.
    return QMessageBox::warning(nullptr, QString::fromUtf8(ProductTitle()),
                                Ui("您的文件命名不正确，可能影响您的更新操作，\n是否立即进行修正，否则继续游戏。",
                                   "Your file name is not correct, the update may affect your operation, \n Do you "
                                   "want to modify, or continue the game."),
                                QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool CVLDSMainDlg::Open(const std::string& target, const std::string& workingFolder) {
    // The start-game command uses this result to decide whether the window ends.
    return ShellOpen(target, workingFolder);
}
