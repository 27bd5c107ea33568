// Starting programs as separate processes, with an argument vector (never through a shell).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// A started process that can be waited for. Empty when the start failed.
class ProcessHandle {
public:
    ProcessHandle() = default;
    explicit ProcessHandle(pid_t pid) : m_pid(pid) {}

    explicit operator bool() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // Waits until the process has ended; returns its exit status (-1 when it cannot be had).
    // Only one thread may wait for a process, once.
    int Wait();
    // Whether the process has ended, without waiting (it is reaped when it has). Only one
    // thread may ask, and Wait must not be used as well.
    bool HasEnded();
    // Ends the process at once (SIGKILL) and reaps it. Not with Wait or HasEnded running.
    void Kill();

private:
    pid_t m_pid = -1;
};

// Starts argv[0] (a path, or a name looked up in PATH) with the arguments that follow, in
// workingFolder (empty: the current folder), with the launcher's environment. The caller
// waits for it with the handle.
ProcessHandle StartProcess(const std::vector<std::string>& argv, const std::string& workingFolder = std::string());
// The same with the standard output and error going to the open file outputFd and the
// standard input reading nothing.
ProcessHandle StartProcess(const std::vector<std::string>& argv, const std::string& workingFolder, int outputFd);

// Like StartProcess, for a program nobody waits for: it is reaped when it ends. True when it
// was started.
bool StartDetached(const std::vector<std::string>& argv, const std::string& workingFolder = std::string());

// The full path of the running executable.
std::string ExecutablePath();

// Whether a process of this user runs the executable at path (a full path without links).
bool IsProgramRunning(const std::string& path);

}  // namespace platform
