/*
 * Implements named mutexes as flock locks on a lock file in the runtime folder. The constructor
 * opens the file and, with take, tries one non-blocking take; Lock and TryLockFor take it later.
 * Closing the descriptor in the destructor drops any lock still held.
 */
#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/RuntimeFolder.h"

namespace platform {
namespace {

int OpenLockFile(const std::string& name) {
    const std::string path = RuntimePath(name + ".lock");
    if (path.empty()) return -1;  // no safe place for the lock: nothing is held
    // O_NOFOLLOW refuses a symbolic link planted at the lock path; mode 0600 applies only when the
    // file is created here.
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

}  // namespace

NamedMutex::NamedMutex(const std::string& name, bool take) : m_fd(OpenLockFile(name)) {
    if (m_fd < 0 || !take) return;  // a creation that fails for another reason holds nothing
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        m_held = true;
    } else {
        // Only EWOULDBLOCK, meaning another holder, marks the name as existing; other flock
        // failures leave both flags false.
        m_alreadyExists = errno == EWOULDBLOCK;
    }
}

NamedMutex::~NamedMutex() {
    if (m_fd >= 0) ::close(m_fd);
}

bool NamedMutex::Lock() {
    if (m_fd < 0) return false;
    while (::flock(m_fd, LOCK_EX) != 0) {
        if (errno != EINTR) return false;
    }
    m_held = true;
    return true;
}

bool NamedMutex::TryLockFor(unsigned timeoutMs) {
    if (m_fd < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_held = true;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Polls every 5 ms; a timeout of 0 makes exactly one attempt, since the deadline has
        // already passed when it fails.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void NamedMutex::Unlock() {
    if (m_fd >= 0 && m_held) ::flock(m_fd, LOCK_UN);
    m_held = false;
}

bool NamedMutexExists(const std::string& name) {
    const NamedMutex probe(name);
    return probe.AlreadyExists();
}

}  // namespace platform
