// A manual-reset event: once set it stays set, releasing every waiter, until it is reset.
#pragma once

#include <condition_variable>
#include <mutex>

namespace platform {

class ManualResetEvent {
public:
    explicit ManualResetEvent(bool signalled) : m_signalled(signalled) {}
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    void Set();
    void Reset();
    // Waits, without a time limit, until the event is set; true when it was not set at first
    // (the caller had to wait).
    bool Wait();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_signalled;
};

}  // namespace platform
