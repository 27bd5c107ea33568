/*
 * Drives the patch window. Start shows the first figures and starts a 200 ms timer that copies the
 * shared PatchProgress into the labels and the bar. It also starts a 500 ms timer that polls the
 * share watch, and the worker thread that runs PatchGameFolder. The worker posts OnFinished to the
 * UI thread, which joins it and shows the outcome: a success accepts the dialog after 1.5 s, a
 * cancel rejects it at once, and a failure waits for the player. Both buttons, Escape and the
 * window's own close all go through OnCloseCommand, which before the end only asks the patch to
 * cancel.
 */
#include "updater/UpdaterWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>

#include "launcher/Product.h"
#include "skin/SkinBtn.h"
#include "skin/SkinProgress.h"
#include "skin/SkinStatic.h"
#include "skin/SkinText.h"
#include "skin/SkinWindow.h"

namespace {

constexpr int kBackgroundPicture = 193;
constexpr int kCloseAfterSuccessMs = 1500;

// QString::fromStdString reads the bytes as UTF-8.
QString Qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The child widgets get this as parent, so Qt deletes them with the window. m_share is built from
// m_gameFolder after the move, which works because m_gameFolder is declared before it. The
// referenced progress must outlive the window.
CUpdaterWindow::CUpdaterWindow(std::string gameFolder, std::string address, PatchProgress& progress)
    : QDialog(nullptr, Qt::Window | Qt::FramelessWindowHint),
      m_gameFolder(std::move(gameFolder)),
      m_address(std::move(address)),
      m_progress(progress),
      m_title(new CSkinStatic(this)),
      m_status(new CSkinStatic(this)),
      m_rateLabel(new CSkinStatic(this)),
      m_rate(new CSkinStatic(this)),
      m_timeLabel(new CSkinStatic(this)),
      m_timeLeft(new CSkinStatic(this)),
      m_notes(new CSkinStatic(this)),
      m_bar(new CSkinProgress(this)),
      m_closeButton(new CSkinBtn(this)),
      m_closeCross(new CSkinBtn(this)),
      m_share(m_gameFolder) {
    setWindowTitle(Qs(UpdaterCaption()));
    setFixedSize(400, 300);
    m_background = LoadImageResource(kBackgroundPicture);

    m_title->setGeometry(RectFromEdges(10, 7, 300, 24));
    m_title->SetLogFont(SkinFont("MS Shell Dlg", 11));
    m_status->setGeometry(RectFromEdges(40, 35, 360, 53));
    m_bar->setGeometry(RectFromEdges(54, 56, 333, 77));
    m_bar->SetBarBitmaps(190, 191, 192);
    m_bar->m_pos = 0;
    m_bar->m_captionColour = kSkinTextColour;
    m_rateLabel->setGeometry(RectFromEdges(20, 95, 130, 115));
    m_rate->setGeometry(RectFromEdges(140, 95, 280, 115));
    m_timeLabel->setGeometry(RectFromEdges(20, 130, 130, 150));
    m_timeLeft->setGeometry(RectFromEdges(140, 130, 280, 150));
    // Only the two value boxes are centred on one line; the labels are right-aligned through
    // ShowLine.
    for (CSkinStatic* value : {m_rate, m_timeLeft}) value->m_drawFormat = kTextCenter | kTextVCenter | kTextSingleLine;
    m_notes->setGeometry(RectFromEdges(20, 225, 380, 275));
    m_notes->m_drawFormat = kTextWordBreak | kTextWordEllipsis;
    m_closeButton->LoadStrip(189, 3);
    m_closeButton->move(162, 170);
    m_closeCross->LoadStrip(148, 4);
    m_closeCross->move(375, 7);
    connect(m_closeButton, &QPushButton::clicked, this, &CUpdaterWindow::OnCloseCommand);
    connect(m_closeCross, &QPushButton::clicked, this, &CUpdaterWindow::OnCloseCommand);

    // Version 0 gives the caption alone until the worker reports a version.
    ShowLine(m_title, UpdaterTitle(0));
    ShowLine(m_rateLabel, RateLabel(), true);
    ShowLine(m_timeLabel, TimeLeftLabel(), true);
    m_progressTimer.setInterval(200);
    connect(&m_progressTimer, &QTimer::timeout, this, &CUpdaterWindow::OnProgressTimer);
    m_shareTimer.setInterval(500);
    connect(&m_shareTimer, &QTimer::timeout, this, &CUpdaterWindow::OnShareTimer);
}

// Asks the worker to stop and waits for it, so the thread never outlives the window and the
// progress it writes to. After OnFinished has joined it, it is no longer joinable and this only
// sets the flag.
CUpdaterWindow::~CUpdaterWindow() {
    m_progress.cancel = true;
    if (m_worker.joinable()) m_worker.join();
}

void CUpdaterWindow::Start() {
    // One refresh before the timer starts, so the window does not sit blank for its first 200 ms.
    OnProgressTimer();
    m_progressTimer.start();
    m_shareTimer.start();
    m_worker = std::thread([this] {
        m_ok = PatchGameFolder(m_gameFolder, m_address, m_progress, m_error);
        // Queued, so OnFinished runs on the UI thread from the event loop and not on the worker.
        QMetaObject::invokeMethod(this, &CUpdaterWindow::OnFinished, Qt::QueuedConnection);
    });
}

void CUpdaterWindow::ShowLine(CSkinStatic* line, const std::string& text, bool alignRight) {
    line->SetText(Qs(text), kSkinTextColour, alignRight);
    line->update();
}

void CUpdaterWindow::ShowSpeed(double bytesPerSecond, std::uint64_t bytesLeft) {
    ShowLine(m_rate, RateText(bytesPerSecond));
    ShowLine(m_timeLeft, TimeLeftText(bytesPerSecond, bytesLeft));
}

void CUpdaterWindow::OnProgressTimer() {
    m_meter.Add(std::chrono::steady_clock::now(), m_progress.counters.fetched);
    if (m_progress.cancel) return;  // the status line says it is cancelling
    ShowLine(m_title, UpdaterTitle(m_progress.version));
    ShowLine(m_status, StepText(m_progress));
    const int percent = StepPercent(m_progress);
    m_bar->m_pos = percent;
    m_bar->m_caption = QString::number(percent) + "%";
    m_bar->update();
    // Bytes left is total minus done. Outside the fetch step, ShowSpeed(0, 0) clears both boxes,
    // since no speed can be told.
    if (m_progress.step == PatchStep::fetch) ShowSpeed(m_meter.Rate(), m_progress.counters.total - m_progress.counters.done);
    else ShowSpeed(0, 0);
    // The journal is under way: nothing stops it any more.
    m_closeButton->setEnabled(m_progress.step != PatchStep::apply && m_progress.step != PatchStep::finish);
}

void CUpdaterWindow::OnShareTimer() {
    // Poll is true on a new message. The window is then restored if minimized and brought forward.
    if (!m_share.Poll()) return;
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

void CUpdaterWindow::OnFinished() {
    // The worker posted this as its last act, so the join returns at once and makes m_ok and
    // m_error readable here.
    m_worker.join();
    m_finished = true;
    m_progressTimer.stop();
    // Enabled again after apply, finish or a cancel request disabled it, so the player can close a
    // failed patch.
    m_closeButton->setEnabled(true);
    if (m_ok) {
        ShowLine(m_status, DoneText(m_progress.version));
        ShowLine(m_notes, FetchedText(m_progress.counters));
        ShowSpeed(0, 0);
        m_bar->m_pos = 100;
        m_bar->m_caption = "100%";
        m_bar->update();
        QTimer::singleShot(kCloseAfterSuccessMs, this, &QDialog::accept);
        return;
    }
    // The player asked for the end: it has come.
    if (m_error.kind == PatchFailure::cancelled) {
        // Closes at once with Rejected, so Succeeded reports false.
        done(QDialog::Rejected);
        return;
    }
    // A failure leaves the window open, with the sentence on the status line and the detail in the
    // notes box.
    ShowLine(m_status, FailureText(m_error.kind));
    ShowSpeed(0, 0);
    ShowLine(m_notes, m_error.detail);
}

void CUpdaterWindow::OnCloseCommand() {
    if (m_finished) {
        // Once finished, the dialog's result follows the outcome.
        done(m_ok ? QDialog::Accepted : QDialog::Rejected);
        return;
    }
    // The cross stays enabled during apply and finish, so this check, not the disabled button,
    // keeps those steps from being cancelled.
    if (m_progress.step == PatchStep::apply || m_progress.step == PatchStep::finish) return;
    // Only a request: the worker sees the flag and ends, and OnFinished then acts on whatever
    // outcome it reports.
    m_progress.cancel = true;
    ShowLine(m_status, CancellingText());
    ShowSpeed(0, 0);
    // Disabled so the player cannot ask twice; OnFinished enables it again.
    m_closeButton->setEnabled(false);
}

// Escape and other rejects take the same path, so they cannot close the dialog while a patch runs.
void CUpdaterWindow::reject() { OnCloseCommand(); }

void CUpdaterWindow::closeEvent(QCloseEvent* e) {
    if (m_finished) {
        QDialog::closeEvent(e);
        return;
    }
    // Ignored, so the window stays until the worker has ended.
    e->ignore();
    OnCloseCommand();
}

void CUpdaterWindow::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    DrawPicture(dc, m_background, 0, 0, width(), height());
}

void CUpdaterWindow::mousePressEvent(QMouseEvent* e) {
    // Presses that StartDragInStrip takes become a drag; the rest go to QDialog.
    if (!StartDragInStrip(*this, *e)) QDialog::mousePressEvent(e);
}

bool PatchInWindow(int argc, char** argv, const std::string& gameFolder, const std::string& address,
                   PatchProgress& progress) {
    // The application is declared before the window, so it exists before any widget and is
    // destroyed after it.
    QApplication app(argc, argv);
    CUpdaterWindow window(gameFolder, address, progress);
    window.show();
    window.Start();
    // Returns once OnFinished or OnCloseCommand ends the dialog with accept or done.
    window.exec();
    return window.Succeeded();
}
