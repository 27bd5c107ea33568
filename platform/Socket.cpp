#include "platform/Socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {
namespace {

thread_local std::int32_t t_socketError = 0;
// The stop flags of the calling thread's SocketStopScope.
thread_local const std::atomic<bool>* t_stopFlags[2] = {nullptr, nullptr};

using Clock = std::chrono::steady_clock;

// The deadline of the calling thread's SocketDeadlineScope, in nanoseconds of Clock (none:
// the largest value).
constexpr std::int64_t kNoDeadline = INT64_MAX;
thread_local std::int64_t t_deadline = kNoDeadline;

bool StopFlagSet() {
    for (const std::atomic<bool>* flag : t_stopFlags)
        if (flag != nullptr && flag->load()) return true;
    return false;
}

bool HasStopScope() { return t_stopFlags[0] != nullptr || t_stopFlags[1] != nullptr; }

// Milliseconds to the deadline, at least 0.
long long MsLeft(Clock::time_point deadline) {
    return std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
}

// The pause before a send or receive is tried again after its socket was reported ready but
// the call would still block.
constexpr std::uint32_t kRetrySleepMs = 100;

// Waits until the socket reports one of the events or timeoutMs has passed. Returns the
// reported events, or 0 with the socket error set (kSocketTimedOut when the time ran out,
// kSocketStopped when a stop flag was set). Under a stop scope it waits in short slices.
short WaitForSocket(Socket s, short events, std::uint32_t timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (t_deadline != kNoDeadline) deadline = std::min(deadline, Clock::time_point(Clock::duration(t_deadline)));
    const bool stoppable = HasStopScope();
    for (;;) {
        if (stoppable && StopFlagSet()) {
            t_socketError = kSocketStopped;
            return 0;
        }
        const long long left = MsLeft(deadline);
        const long long slice = stoppable ? std::min<long long>(left, kStopPollMs) : std::min<long long>(left, INT_MAX);
        pollfd fd{s, events, 0};
        const int n = ::poll(&fd, 1, static_cast<int>(slice));
        if (n > 0) return fd.revents;
        if (n == 0) {
            if (slice < left) continue;
            t_socketError = kSocketTimedOut;
            return 0;
        }
        if (errno != EINTR) {
            t_socketError = errno;
            return 0;
        }
    }
}

// Runs one send or receive (io) on the non-blocking socket. What can be moved at once is moved
// without a wait; otherwise it waits for the socket to report events (a full send buffer is the
// normal case of a large body, not a reason to pause) and tries again. An error or a closed peer
// shows in the next try.
template <typename Io>
std::int32_t WithWaits(Socket s, short events, std::uint32_t timeoutMs, Io io) {
    bool waited = false;
    for (;;) {
        const ssize_t n = io();
        if (n >= 0) return static_cast<std::int32_t>(n);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            t_socketError = errno;
            return -1;
        }
        if (waited) SleepUnlessStopped(kRetrySleepMs);
        if (WaitForSocket(s, events, timeoutMs) == 0) return -1;
        waited = true;
    }
}

// A name lookup on a thread of its own, which the caller can stop waiting for: the lookup
// then finishes alone and its answer is dropped.
struct Lookup {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    std::uint32_t address = kAddressNone;
};

std::uint32_t LookUp(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return kAddressNone;
    const std::uint32_t address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return address;
}

}  // namespace

std::int32_t GetSocketError() { return t_socketError; }

void SetSocketError(std::int32_t code) { t_socketError = code; }

SocketStopScope::SocketStopScope(const std::atomic<bool>* first, const std::atomic<bool>* second)
    : m_saved{t_stopFlags[0], t_stopFlags[1]} {
    t_stopFlags[0] = first;
    t_stopFlags[1] = second;
}

SocketStopScope::~SocketStopScope() {
    t_stopFlags[0] = m_saved[0];
    t_stopFlags[1] = m_saved[1];
}

SocketDeadlineScope::SocketDeadlineScope(std::uint64_t ms) : m_saved(t_deadline) {
    const auto now = Clock::now().time_since_epoch();
    const auto until = std::chrono::duration_cast<Clock::duration>(now + std::chrono::milliseconds(ms)).count();
    t_deadline = std::min(t_deadline, until);
}

SocketDeadlineScope::~SocketDeadlineScope() { t_deadline = m_saved; }

std::string SocketErrorText(std::int32_t code) {
    switch (code) {
    case 0: return "connection closed";
    case kSocketTimedOut: return "timed out";
    case kSocketVersionNotSupported: return "socket version not supported";
    case kSocketHostNotFound: return "host not found";
    case kSocketStopped: return "stopped";
    default: return std::strerror(code);
    }
}

bool SleepUnlessStopped(std::uint32_t ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (StopFlagSet()) return false;
        const long long left = MsLeft(deadline);
        if (left == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, kStopPollMs)));
    }
}

int SocketStartup(std::uint16_t version) {
    if (version != kSocketVersion) {
        t_socketError = kSocketVersionNotSupported;
        return -1;
    }
    return 0;
}

Socket SocketCreate() {
    const Socket s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
        t_socketError = errno;
        return kInvalidSocket;
    }
    const int on = 1;
    if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        t_socketError = errno;
        ::close(s);
        return kInvalidSocket;
    }
    return s;
}

void SocketClose(Socket s, bool immediate) {
    if (s == kInvalidSocket) return;
    if (!immediate) {
        ::shutdown(s, SHUT_WR);
        char scratch[256];
        while (WaitForSocket(s, POLLIN, 4000) != 0 && ::recv(s, scratch, sizeof scratch, 0) > 0) {
        }
        ::shutdown(s, SHUT_RDWR);
    }
    ::close(s);
}

int SocketConnect(Socket s, const sockaddr_in& address, std::uint32_t timeoutMs) {
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
    if (errno != EINPROGRESS && errno != EINTR) {
        t_socketError = errno;
        return -1;
    }
    if (WaitForSocket(s, POLLOUT, timeoutMs) == 0) return -1;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error != 0) {
        t_socketError = error;
        return -1;
    }
    return 0;
}

std::uint32_t ResolveHost(const std::string& name) {
    in_addr dotted{};
    if (::inet_aton(name.c_str(), &dotted) != 0) return dotted.s_addr;
    std::uint32_t address = kAddressNone;
    if (!HasStopScope()) {
        address = LookUp(name);
    } else {
        auto lookup = std::make_shared<Lookup>();
        std::thread([lookup, name] {
            const std::uint32_t found = LookUp(name);
            const std::lock_guard<std::mutex> guard(lookup->lock);
            lookup->address = found;
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
        std::unique_lock<std::mutex> guard(lookup->lock);
        while (!lookup->done.wait_for(guard, std::chrono::milliseconds(kStopPollMs), [&] { return lookup->finished; })) {
            if (StopFlagSet()) {
                t_socketError = kSocketStopped;
                return kAddressNone;
            }
        }
        address = lookup->address;
    }
    if (address == kAddressNone) t_socketError = kSocketHostNotFound;
    return address;
}

std::int32_t SocketSend(Socket s, const void* data, std::int32_t length, std::uint32_t timeoutMs) {
    return WithWaits(s, POLLOUT, timeoutMs,
                     [&] { return ::send(s, data, static_cast<std::size_t>(length < 0 ? 0 : length), MSG_NOSIGNAL); });
}

std::int32_t SocketRecv(Socket s, void* buffer, std::int32_t length, std::uint32_t timeoutMs) {
    return WithWaits(s, POLLIN, timeoutMs,
                     [&] { return ::recv(s, buffer, static_cast<std::size_t>(length < 0 ? 0 : length), 0); });
}

}  // namespace platform
