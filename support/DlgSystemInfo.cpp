/*
 * Shows the machine's facts in a two-column list and copies the text report to the clipboard.
 * Collection is deferred: the first paint posts a zero-delay timer. Collect then fills m_items and
 * m_report through CollectSystemInfo, adds one row per item and emits Collected. The buttons copy,
 * close or minimize.
 */
#include "support/DlgSystemInfo.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>

#include "launcher/Product.h"
#include "skin/SkinBtn.h"

CDlgSystemInfo::CDlgSystemInfo(QWidget* parent, platform::SystemFacts& facts) : CSupportDialog(parent), m_facts(facts) {
    setWindowTitle(QString::fromUtf8(UiText("系统信息", "System information")));
    SetUp(176);
    AddButton(kCmdCopy, "复制", 149, 4, 12, 253, 76, 33);
    AddButton(kCmdOk, "确定", 154, 4, 312, 253, 76, 33)->setDefault(true);
    // The minimize button is created but starts hidden.
    AddButton(kCmdMinimize, "-", 151, 4, 358, 7, 12, 12)->hide();
    AddButton(kCmdClose, "X", 148, 4, 375, 7, 12, 12);

    m_list = new QTreeWidget(this);
    m_list->setGeometry(18, 35, 363, 204);
    m_list->setRootIsDecorated(false);
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({QString::fromUtf8(UiText("项目", "Item")), QString::fromUtf8(UiText("描述", "Description"))});
    m_list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_list->setColumnWidth(0, 54);
    m_list->setColumnWidth(1, 308);

    // Puts the top-left corner 200 pixels left of and 150 pixels above the primary screen's
    // centre. With no primary screen the default position stays.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().width() / 2 - 200, screen->geometry().height() / 2 - 150);
}

CDlgSystemInfo::~CDlgSystemInfo() = default;

void CDlgSystemInfo::paintEvent(QPaintEvent* e) {
    CSupportDialog::paintEvent(e);
    // The facts are gathered once, right after the first frame with the picture has shown;
    // the window waits for them.
    if (m_items.empty() && !m_collectPosted) {
        // The flag, not the list, blocks further posts. Repeated paints before Collect runs would
        // otherwise post it again, and so would every paint after a collection that found no
        // items.
        m_collectPosted = true;
        QTimer::singleShot(0, this, &CDlgSystemInfo::Collect);
    }
}

void CDlgSystemInfo::Collect() {
    // Runs on the window's thread, so the window stays unresponsive until every fact has been
    // gathered.
    CollectSystemInfo(m_facts, m_items, m_report);
    for (const InfoItem& item : m_items) {
        auto* row = new QTreeWidgetItem(m_list);
        row->setText(0, QString::fromStdString(item.name));
        row->setText(1, QString::fromStdString(item.description));
    }
    emit Collected();
}

void CDlgSystemInfo::OnCommand(int id) {
    switch (id) {
    case kCmdCopy:
        // Copies the whole report text, not the rows of the list.
        QGuiApplication::clipboard()->setText(QString::fromStdString(m_report));
        QMessageBox::information(this, QString::fromUtf8(ProductTitle()),
                                 QString::fromUtf8(UiText("已复制到剪贴板中!", "Has been copied to the clipboard!")));
        break;
    case kCmdOk:
    // OK and close both accept.
    case kCmdClose: accept(); break;
    case kCmdMinimize: showMinimized(); break;
    default: break;
    }
}
