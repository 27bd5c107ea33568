/*
 * Builds the hardware-check dialog and links it to a CHardwareCheck that runs on a worker thread.
 * The constructor lays out the labels, two edits, three buttons, a progress bar and a wrapped
 * notice, and OnCommand routes button ids to StartCheck or reject. The worker calls ShowProgress,
 * ConfirmUpload and ShowNotice, and each of them queues its work onto the dialog's thread.
 * ConfirmUpload also blocks the worker until an answer arrives or the check is stopping. done and
 * the destructor both go through StopCheck, which stops the check and joins the thread.
 */
#include "support/DlgCheckHw.h"

#include <QLineEdit>
#include <QMessageBox>

#include <chrono>
#include <future>
#include <memory>

#include "launcher/Product.h"
#include "skin/SkinBtn.h"
#include "skin/SkinProgress.h"
#include "skin/SkinStatic.h"
#include "skin/SkinText.h"

namespace {

QString Ui(const char* chinese, const char* english) { return QString::fromUtf8(UiText(chinese, english)); }

// Each label is created as a child, so the dialog's widget tree owns it.
CSkinStatic* AddText(QWidget* parent, const QRect& place, const QString& text, bool alignRight) {
    auto* label = new CSkinStatic(parent);
    label->setGeometry(place);
    label->SetText(text, kSkinTextColour, alignRight);
    return label;
}

}  // namespace

CDlgCheckHw::CDlgCheckHw(QWidget* parent, const std::string& folder, const std::string& uploadUrl)
    : CSupportDialog(parent), m_check(folder, uploadUrl) {
    const QString title = Ui("硬件检测", "Test hardware");
    setWindowTitle(title);
    SetUp(193);
    AddText(this, RectFromEdges(10, 7, 150, 24), title, false)->SetLogFont(SkinFont(QStringLiteral("MS Shell Dlg"), 11));
    AddText(this, RectFromEdges(65, 95, 130, 115), Ui("姓名", "Name"), true);
    m_name = new QLineEdit(this);
    m_name->setGeometry(140, 95, 140, 20);
    AddText(this, RectFromEdges(65, 130, 130, 150), Ui("联系方式", "Contact"), true);
    m_contact = new QLineEdit(this);
    m_contact->setGeometry(140, 130, 140, 20);
    AddButton(kCmdClose, "X", 148, 4, 375, 7, 12, 12);
    AddButton(kCmdCheck, "检测上传", 188, 3, 120, 170, 76, 34)->setDefault(true);
    AddButton(kCmdCancel, "关闭", 189, 3, 210, 170, 76, 34);
    m_name->setMaxLength(32);
    m_contact->setMaxLength(64);
    m_notice = AddText(this, RectFromEdges(20, 225, 380, 275),
                       Ui("我们只收集您软硬件相关配置信息与解决问所需信息，上传成功后，您可以致电000-12345678，我们将尽力"
                          "协助您解决所遇到的问题。",
                          "We only collect your hardware and software configuration information with the relevant "
                          "information needed to solve asked, after a successful upload, you can call 000-12345678 and "
                          "we will try to help you solve problems."),
                       false);
    // The notice wraps at words and elides its last fitting line, instead of using the label's
    // single-line default.
    m_notice->m_drawFormat = kTextWordBreak | kTextWordEllipsis;
    m_progress = new CSkinProgress(this);
    m_progress->setGeometry(RectFromEdges(54, 56, 333, 77));
    m_progress->SetBarBitmaps(190, 191, 192);
    m_progress->m_pos = 0;
    m_name->setFocus();
}

CDlgCheckHw::~CDlgCheckHw() { StopCheck(); }

void CDlgCheckHw::OnCommand(int id) {
    switch (id) {
    case kCmdCheck: StartCheck(); break;
    case kCmdClose:
    case kCmdCancel: reject(); break;
    default: break;
    }
}

void CDlgCheckHw::done(int result) {
    StopCheck();
    QDialog::done(result);
}

void CDlgCheckHw::StartCheck() {
    if (m_running) return;  // one check at a time on the same files
    const QString name = m_name->text();
    const QString contact = m_contact->text();
    const QString caption = QString::fromUtf8(ProductTitle());
    if (name.isEmpty()) {
        QMessageBox::warning(this, caption, Ui("姓名栏不能为空，请输入您的姓名！", "Name field can not be empty, please enter your name!"));
        return;
    }
    if (contact.isEmpty()) {
        QMessageBox::warning(this, caption,
                             Ui("请输入您的联系方式，我们将尽快联系您。",
                                "Please enter your contact information, we will contact you as soon as possible."));
        return;
    }
    // A finished earlier thread is joined before it is replaced, because assigning to a joinable
    // std::thread calls std::terminate.
    if (m_thread.joinable()) m_thread.join();
    m_running = true;
    // Name and contact are copied into std::string values owned by the lambda, so the worker never
    // reads the edits.
    m_thread = std::thread([this, name = name.toStdString(), contact = contact.toStdString()] {
        // The value Run returns is not used; a refused run simply ends the thread.
        m_check.Run(name, contact, *this);
        // After the check's last step has shown.
        QMetaObject::invokeMethod(this, [this] { m_running = false; }, Qt::QueuedConnection);
    });
}

void CDlgCheckHw::StopCheck() {
    // With no worker thread there is nothing to stop, so done and the destructor return at once.
    if (!m_thread.joinable()) return;
    m_check.Stop();
    // The window is hidden before join, so it disappears while the worker finishes its current
    // step.
    hide();
    m_thread.join();
    // Cleared here because the queued reset from the worker may not have run yet.
    m_running = false;
}

void CDlgCheckHw::ShowProgress(int pos, const std::string& caption) {
    // The caption is converted on the worker and captured by value, and the bar is changed only on
    // the dialog's thread.
    QMetaObject::invokeMethod(this, [this, pos, text = QString::fromStdString(caption)] {
        m_progress->m_pos = pos;
        m_progress->m_caption = text;
        m_progress->m_captionColour = kSkinTextColour;
        m_progress->update();
    }, Qt::QueuedConnection);
}

bool CDlgCheckHw::ConfirmUpload(const std::string& question, const std::string& details) {
    // The promise is shared so that it outlives this call when the worker returns early on a stop,
    // while the queued lambda still holds it.
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> answered = answer->get_future();
    QMetaObject::invokeMethod(this, [this, answer, text = QString::fromStdString(question),
                                     more = QString::fromStdString(details)] {
        QMessageBox box(QMessageBox::Question, QString::fromUtf8(ProductTitle()), text,
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::Yes);
        box.setDetailedText(more);
        // exec runs a nested event loop, so the dialog's thread keeps handling events while the
        // question is open.
        answer->set_value(box.exec() == QMessageBox::Yes);
    }, Qt::QueuedConnection);
    // The window may close meanwhile: then nothing is sent.
    while (answered.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        if (m_check.Stopping()) return false;
    // Reached only once the future is ready, so get() does not block.
    return answered.get();
}

void CDlgCheckHw::ShowNotice(const std::string& text) {
    QMetaObject::invokeMethod(this, [this, notice = QString::fromStdString(text)] {
        // Replaces only the text; the word-break format set in the constructor still applies.
        m_notice->m_text = notice;
        m_notice->update();
    }, Qt::QueuedConnection);
}
