// The patch program's window: a borderless 400 × 300 skinned window on the background picture
// 193, laid out like the hardware check that picture was painted for: the title, the status
// line, the progress bar in its trough, the speed and the time left in the two boxes with
// their labels, the box of notes (what went wrong, or what was fetched), and a close button
// that cancels a patch under way. The top 30 pixels drag the window.
//
// The patch runs on a worker thread; the window reads its progress every 200 ms, reads the
// launcher's shared block every 500 ms and comes to the front on a new message. It closes by
// itself shortly after a patch succeeded or was cancelled; after a failure it stays until the
// player closes it.
#pragma once

#include <QDialog>
#include <QTimer>

#include <atomic>
#include <string>
#include <thread>

#include "skin/SkinImage.h"
#include "updater/Patcher.h"
#include "updater/ShareWatch.h"
#include "updater/UpdaterTexts.h"

class CSkinBtn;
class CSkinProgress;
class CSkinStatic;

class CUpdaterWindow : public QDialog {
    Q_OBJECT

public:
    CUpdaterWindow(std::string gameFolder, std::string address, PatchProgress& progress);
    ~CUpdaterWindow() override;

    // Starts the patch on the worker thread.
    void Start();
    // The patch ended, and succeeded.
    bool Succeeded() const { return m_finished && m_ok; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void OnProgressTimer();
    void OnShareTimer();
    void OnFinished();
    void OnCloseCommand();
    void ShowLine(CSkinStatic* line, const std::string& text, bool alignRight = false);
    void ShowSpeed(double bytesPerSecond, std::uint64_t bytesLeft);

    std::string m_gameFolder;
    std::string m_address;
    PatchProgress& m_progress;
    PatchError m_error;
    bool m_ok = false;
    bool m_finished = false;  // the worker has ended (UI thread)
    std::thread m_worker;

    CPicture m_background;
    CSkinStatic* m_title;
    CSkinStatic* m_status;
    CSkinStatic* m_rateLabel;
    CSkinStatic* m_rate;
    CSkinStatic* m_timeLabel;
    CSkinStatic* m_timeLeft;
    CSkinStatic* m_notes;
    CSkinProgress* m_bar;
    CSkinBtn* m_closeButton;
    CSkinBtn* m_closeCross;
    QTimer m_progressTimer;
    QTimer m_shareTimer;
    CRateMeter m_meter;
    CShareWatch m_share;
};

// Runs the patch in the window; true when it succeeded.
bool PatchInWindow(int argc, char** argv, const std::string& gameFolder, const std::string& address,
                   PatchProgress& progress);
