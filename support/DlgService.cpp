/*
 * Lays out the support chooser and maps each button to a Result before closing. The close button
 * rejects, while OK and the three choice buttons accept. OK, like close, leaves kNothing in
 * m_result.
 */
#include "support/DlgService.h"

#include "launcher/Product.h"
#include "skin/SkinBtn.h"
#include "skin/SkinStatic.h"

CDlgService::CDlgService(QWidget* parent, bool offerHardwareCheck) : CSupportDialog(parent) {
    const QString title = QString::fromUtf8(UiText("客服支持", "Customer support"));
    setWindowTitle(title);
    SetUp(181);
    AddButton(kCmdOk, "确定", 154, 4, 312, 253, 76, 33)->setDefault(true);
    AddButton(kCmdClose, "x", 148, 4, 375, 7, 12, 12);
    AddButton(kCmdServiceCentre, "Service center", 185, 3, 50, 50, 130, 30);
    AddButton(kCmdSystemInfo, "SystemInfo", 183, 3, 50, 86, 130, 30);
    // The hardware-check button is always created, but it is shown only when offered.
    AddButton(kCmdHardwareCheck, "HW", 184, 3, 50, 122, 130, 30)->setVisible(offerHardwareCheck);
    m_title = new CSkinStatic(this);
    m_title->setGeometry(RectFromEdges(10, 5, 150, 22));
    m_title->SetText(title, kSkinTextColour, false);
}

CDlgService::~CDlgService() = default;

void CDlgService::OnCommand(int id) {
    switch (id) {
    case kCmdClose:
        // Set again on close, so an earlier value in m_result cannot survive a dismissal.
        m_result = kNothing;
        reject();
        return;
    case kCmdOk: m_result = kNothing; break;
    case kCmdServiceCentre: m_result = kServiceCentre; break;
    case kCmdSystemInfo: m_result = kSystemInfo; break;
    case kCmdHardwareCheck: m_result = kHardwareCheck; break;
    // Any other id returns without changing m_result or closing the window.
    default: return;
    }
    accept();
}
