// CDlgSystemInfo: the facts of the machine in a two-column list, gathered when the window is
// first painted, and a button that copies them as the text report to the clipboard, for the
// player to paste into a support request.
#pragma once

#include <memory>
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

    // facts: where the facts come from (not owned); none: this machine, with the browser and
    // graphics versions of this program.
    explicit CDlgSystemInfo(QWidget* parent, platform::SystemFacts* facts = nullptr);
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

    std::unique_ptr<platform::LinuxSystemFacts> m_ownFacts;
    platform::SystemFacts* m_facts;
    QTreeWidget* m_list = nullptr;
    bool m_collectPosted = false;
};

// The versions this program can tell about itself: the browser engine's (Chromium) and the
// OpenGL version string of the display ("" when no OpenGL context can be made).
std::string BrowserEngineVersion();
std::string OpenGlVersion();
