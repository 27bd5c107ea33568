/*
 * Implements ManualResetEvent with one mutex-guarded flag and a condition variable waited on with
 * a predicate, so spurious wake-ups never end a Wait early.
 */
#include "platform/Event.h"

namespace platform {

void ManualResetEvent::Set() {
    {
        std::lock_guard lock(m_mutex);
        m_signalled = true;
    }
    m_changed.notify_all();
}

void ManualResetEvent::Reset() {
    std::lock_guard lock(m_mutex);
    m_signalled = false;
}

bool ManualResetEvent::Wait() {
    std::unique_lock lock(m_mutex);
    const bool waited = !m_signalled;
    m_changed.wait(lock, [this] { return m_signalled; });
    return waited;
}

}  // namespace platform
