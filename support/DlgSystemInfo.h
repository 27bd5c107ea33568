// CDlgSystemInfo: the facts of the machine in a two-column list, gathered when the window is
// first painted, and a button that copies them as the text report to the clipboard, for the
// player to paste into a support request.
#pragma once

#include <string>
#include <vector>

#include "platform/SystemFacts.h"
#include "support/SupportDialog.h"
#include "support/SystemInfo.h"

class QTreeWidget;

class CDlgSystemInfo : public CSupportDialog {
    Q_OBJECT
public:
    enum Command { kCmdOk = 1008, kCmdCopy = 1011, kCmdMinimize = 1012, kCmdClose = 1013 };

    // facts: where the facts come from (not owned; they are gathered after the first frame).
    CDlgSystemInfo(QWidget* parent, platform::SystemFacts& facts);
    ~CDlgSystemInfo() override;

    void OnCommand(int id) override;
    QTreeWidget* List() const { return m_list; }

    std::vector<InfoItem> m_items;
    std::string m_report;

signals:
    // The list has been filled.
    void Collected();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void Collect();

    platform::SystemFacts& m_facts;
    QTreeWidget* m_list = nullptr;
    bool m_collectPosted = false;
};

