// Named mutexes shared between processes ("VLDS-LAUNCHER.EXE", "VLDS-UPDATE.EXE", ...).
//
// A named mutex is an advisory lock (flock) on the file NAME.lock in the user's runtime folder
// (platform/RuntimeFolder.h). Whoever holds the lock owns the name; the kernel releases it when
// the holder's process ends, however it ends. "Creating" a named mutex takes the lock when
// nobody holds it; when somebody does, the name "already exists" and nothing is held.
#pragma once

#include <string>

namespace platform {

class NamedMutex {
public:
    // Creates the mutex. With take, the name is taken when it is free (an instance mutex);
    // without, it is only opened, to be taken later with Lock (a guard shared by processes).
    explicit NamedMutex(const std::string& name, bool take = true);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Somebody else held the name when this one was created.
    bool AlreadyExists() const { return m_alreadyExists; }
    // This object holds the name.
    bool Held() const { return m_fd >= 0 && m_held; }
    // The name could be opened (its lock file in the runtime folder).
    bool IsOpen() const { return m_fd >= 0; }

    // Waits without a time limit until the name is free and takes it.
    bool Lock();
    // Takes the name when it becomes free within timeoutMs; false when it did not.
    bool TryLockFor(unsigned timeoutMs);
    // Gives the name up (a later Lock takes it again).
    void Unlock();

private:
    int m_fd = -1;
    bool m_held = false;
    bool m_alreadyExists = false;
};

// Whether somebody holds the name right now, without taking it.
bool NamedMutexExists(const std::string& name);

}  // namespace platform
