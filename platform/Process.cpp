/*
 * Starts child processes with posix_spawnp and tracks each by pid in a ProcessHandle, whose Wait,
 * HasEnded and Kill reap the child with waitpid. StartDetached leaves that reaping to a detached
 * thread. ExecutablePath and IsProgramRunning read the exe links under /proc.
 */
#include "platform/Process.h"

#include <dirent.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/Files.h"

extern char** environ;

namespace platform {

int ProcessHandle::Wait() {
    if (m_pid <= 0) return -1;
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(m_pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done != m_pid) return -1;
    // A death by signal maps to 128 plus its number, e.g. SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool ProcessHandle::HasEnded() {
    if (m_pid <= 0) return true;
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(m_pid, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    return done != 0;  // ended and reaped, or not our child (any more)
}

void ProcessHandle::Kill() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    // Reaping right after SIGKILL keeps the killed child from remaining a zombie.
    Wait();
}

ProcessHandle StartProcess(const std::vector<std::string>& argv, const std::string& workingFolder) {
    return StartProcess(argv, workingFolder, -1);
}

ProcessHandle StartProcess(const std::vector<std::string>& argv, const std::string& workingFolder, int outputFd) {
    if (argv.empty() || argv[0].empty()) return {};
    std::vector<char*> args;
    // The pointers refer into argv's strings, which outlive the spawn call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    if (outputFd >= 0) {
        // File actions run in order: standard input is reopened on /dev/null, then outputFd is
        // duplicated onto descriptors 1 and 2.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
        posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
    }
    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? ProcessHandle(pid) : ProcessHandle();
}

bool StartDetached(const std::vector<std::string>& argv, const std::string& workingFolder) {
    ProcessHandle process = StartProcess(argv, workingFolder);
    if (!process) return false;
    // The thread holds its own copy of the handle and blocks in Wait, so the child is reaped
    // whenever it ends.
    std::thread([process]() mutable { process.Wait(); }).detach();
    return true;
}

std::string ExecutablePath() { return LinkTarget("/proc/self/exe"); }

bool IsProgramRunning(const std::string& path) {
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc || path.empty()) return false;
    while (const dirent* entry = ::readdir(proc.get())) {
        // Only entries starting with 1-9 are process ids; an unreadable exe link gives an empty
        // target, which never equals path since empty paths return above.
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        if (LinkTarget(std::string("/proc/") + entry->d_name + "/exe") == path) return true;
    }
    return false;
}

}  // namespace platform
