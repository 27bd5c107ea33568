// CVLDSMainApp: the launcher process. One launcher runs at a time: a second start asks the
// running one to come to the front and ends without a window.
#pragma once

#include <memory>

#include "platform/Activation.h"
#include "platform/NamedMutex.h"

class CVLDSMainApp {
public:
    // Runs the launcher: the instance mutex, then the main window until it closes, or, when a
    // launcher runs already, the request that it comes to the front. Always false: the
    // process ends afterwards.
    bool InitInstance();

private:
    void SecondInstance();

    std::unique_ptr<platform::NamedMutex> m_instance;  // held for the whole life of the process
    platform::ActivationServer m_activation;
};
