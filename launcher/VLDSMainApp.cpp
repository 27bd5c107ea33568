#include "launcher/VLDSMainApp.h"

#include <QEventLoop>
#include <QMetaObject>

#include <chrono>
#include <future>

#include "launcher/PatchHandoff.h"
#include "launcher/Product.h"
#include "launcher/VLDSMainDlg.h"
#include "launcher/VersionFile.h"

namespace {

// How long a second start waits for the running launcher's answer.
constexpr int kActivationWaitMs = 5000;

}  // namespace

bool CVLDSMainApp::InitInstance() {
    m_instance = std::make_unique<platform::NamedMutex>(kInstanceMutexName);
    if (m_instance->AlreadyExists()) {
        m_instance.reset();
        SecondInstance();
        return false;
    }

    CVLDSMainDlg dialog;
    // A second start asks for the window by its title; the window's thread answers.
    m_activation.Start(kInstanceMutexName, [&dialog](const std::string& title) {
        auto answer = std::make_shared<std::promise<bool>>();
        std::future<bool> activated = answer->get_future();
        QMetaObject::invokeMethod(&dialog, [&dialog, answer, title] {
            answer->set_value(dialog.ActivateIfTitled(QString::fromStdString(title)));
        }, Qt::QueuedConnection);
        return activated.wait_for(std::chrono::milliseconds(kActivationWaitMs)) == std::future_status::ready &&
               activated.get();
    });
    if (dialog.OnInitDialog()) {
        // The window runs until it ends, like a modal dialog, but without the modal state the
        // window manager would keep it from being minimised with: it is the only window.
        QEventLoop loop;
        QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
        dialog.show();
        loop.exec();
    }
    m_activation.Stop();
    return false;
}

void CVLDSMainApp::SecondInstance() {
    platform::RequestActivation(kInstanceMutexName, TitleWithVersion(ReadLocalVersion()), kActivationWaitMs);
}
