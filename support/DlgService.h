// CDlgService: the customer-support chooser. Three large buttons record the player's choice
// in m_result; the window that opened it acts on the choice after it has closed.
#pragma once

#include "support/SupportDialog.h"

class CSkinStatic;

class CDlgService : public CSupportDialog {
    Q_OBJECT
public:
    enum Command {
        kCmdOk = 1008,
        kCmdClose = 1012,
        kCmdServiceCentre = 1016,
        kCmdSystemInfo = 1001,
        kCmdHardwareCheck = 1018,
    };
    // The choices in m_result.
    enum Result { kNothing = 0, kServiceCentre = 1, kSystemInfo = 2, kHardwareCheck = 3 };

    // The hardware check is offered only when its reports have a support server to go to.
    CDlgService(QWidget* parent, bool offerHardwareCheck);
    ~CDlgService() override;

    void OnCommand(int id) override;
    CSkinStatic* TitleText() const { return m_title; }

    int m_result = kNothing;

private:
    CSkinStatic* m_title = nullptr;
};
