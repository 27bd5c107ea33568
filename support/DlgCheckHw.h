// CDlgCheckHw: the hardware check. The player gives a name and a contact; the check writes the
// graphics and system reports into the game folder, compresses them and, after showing what
// would be sent, sends them to the support server, with its progress in a skin bar.
//
// The check runs on a thread of its own (CHardwareCheck); every step it shows is handed to the
// window's thread. Pressing the button again while a check runs does nothing; closing the
// window ends the check (the running command and the upload stopped) before the window goes.
#pragma once

#include <QString>

#include <atomic>
#include <string>
#include <thread>

#include "support/HardwareCheck.h"
#include "support/SupportDialog.h"

class QLineEdit;
class CSkinProgress;
class CSkinStatic;

class CDlgCheckHw : public CSupportDialog, private HardwareCheckView {
    Q_OBJECT
public:
    enum Command { kCmdCheck = 1017, kCmdClose = 1012, kCmdCancel = 2 };

    // folder: where the reports go (ending in "/"); uploadUrl: where they are sent, empty for
    // nowhere.
    CDlgCheckHw(QWidget* parent, const std::string& folder, const std::string& uploadUrl);
    ~CDlgCheckHw() override;

    void OnCommand(int id) override;
    void done(int result) override;

    QLineEdit* NameEdit() const { return m_name; }
    QLineEdit* ContactEdit() const { return m_contact; }
    CSkinProgress* ProgressBar() const { return m_progress; }
    CSkinStatic* Notice() const { return m_notice; }
    bool Running() const { return m_running; }

private:
    // Command 1017: the checks of the two fields, then the check on its thread.
    void StartCheck();
    void StopCheck();

    // HardwareCheckView, called on the check's thread.
    void ShowProgress(int pos, const std::string& caption) override;
    bool ConfirmUpload(const std::string& question, const std::string& details) override;
    void ShowNotice(const std::string& text) override;

    CHardwareCheck m_check;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    QLineEdit* m_name = nullptr;
    QLineEdit* m_contact = nullptr;
    CSkinProgress* m_progress = nullptr;
    CSkinStatic* m_notice = nullptr;
};
