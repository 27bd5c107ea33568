// IPv4 TCP sockets with time-outs: the socket calls the download library is written against.
//
// Every socket is non-blocking. A call that has to wait makes one readiness wait (poll) with
// the caller's time-out in milliseconds; a send or receive that would still block after its
// socket was reported ready sleeps 100 ms and waits again. Failures return -1 (or the marker
// value a function names) and leave the reason in the calling thread's socket error, which
// success does not clear. The socket error holds
//   kSocketTimedOut (10060)            a wait ran out of time;
//   kSocketVersionNotSupported (10092) the socket layer was asked for another version;
//   kSocketHostNotFound (11001)        a host name could not be resolved;
//   kSocketStopped (10004)             a stop flag of the thread's SocketStopScope was set;
//   any other value                    the errno value of the failed system call.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

using Socket = int;
inline constexpr Socket kInvalidSocket = -1;

inline constexpr std::int32_t kSocketTimedOut = 10060;
inline constexpr std::int32_t kSocketVersionNotSupported = 10092;
inline constexpr std::int32_t kSocketHostNotFound = 11001;
inline constexpr std::int32_t kSocketStopped = 10004;

// The version of the socket interface this layer speaks: 2.2 (minor byte high, major low).
inline constexpr std::uint16_t kSocketVersion = 0x0202;

// The calling thread's socket error.
std::int32_t GetSocketError();
void SetSocketError(std::int32_t code);
// A socket error in words ("timed out", "Connection refused", ...).
std::string SocketErrorText(std::int32_t code);

// While a scope lives, every wait of the calling thread's socket calls (connect, send,
// receive, name lookup) ends within kStopPollMs once one of its flags is set: the call fails
// with kSocketStopped. A flag may be null. Scopes nest; the inner one holds until it ends.
inline constexpr std::uint32_t kStopPollMs = 50;
class SocketStopScope {
public:
    explicit SocketStopScope(const std::atomic<bool>* first, const std::atomic<bool>* second = nullptr);
    ~SocketStopScope();
    SocketStopScope(const SocketStopScope&) = delete;
    SocketStopScope& operator=(const SocketStopScope&) = delete;

private:
    const std::atomic<bool>* m_saved[2];
};
// While a scope lives, every wait of the calling thread's socket calls ends by its deadline
// (kSocketTimedOut), whatever time-out the call itself has: a bound for a whole exchange, such
// as the header of a response, that a peer sending a byte now and then cannot stretch. Scopes
// nest; the earlier deadline holds.
class SocketDeadlineScope {
public:
    explicit SocketDeadlineScope(std::uint64_t ms);
    ~SocketDeadlineScope();
    SocketDeadlineScope(const SocketDeadlineScope&) = delete;
    SocketDeadlineScope& operator=(const SocketDeadlineScope&) = delete;

private:
    std::int64_t m_saved;
};

// Sleeps ms milliseconds, or less when a flag of the calling thread's scope is set meanwhile;
// false when it was cut short.
bool SleepUnlessStopped(std::uint32_t ms);

// Starts the socket layer for a caller that speaks the given version: 0, or -1 with
// kSocketVersionNotSupported for any version but 2.2. Nothing has to be stopped again.
int SocketStartup(std::uint16_t version = kSocketVersion);

// A new non-blocking IPv4 stream socket with SO_REUSEADDR set, or kInvalidSocket.
Socket SocketCreate();

// Closes the socket. With immediate set it is closed at once. Otherwise the sending side is
// shut down first and whatever the peer still sends is read and dropped (each read waiting up
// to 4000 ms) until the peer closes, then the socket is shut down both ways and closed.
void SocketClose(Socket s, bool immediate);

// Connects to an IPv4 address within timeoutMs: 0 or -1.
int SocketConnect(Socket s, const sockaddr_in& address, std::uint32_t timeoutMs);

// The address for a dotted IPv4 text or a host name, in network byte order; kAddressNone
// (INADDR_NONE) when the name cannot be resolved. Name lookups have no time limit of their own,
// but a stop ends the wait for one (the lookup finishes on its own thread).
inline constexpr std::uint32_t kAddressNone = 0xffffffffu;
std::uint32_t ResolveHost(const std::string& name);

// One send of up to length bytes within timeoutMs: the bytes accepted (0 or more), or -1.
std::int32_t SocketSend(Socket s, const void* data, std::int32_t length, std::uint32_t timeoutMs);

// One receive of up to length bytes within timeoutMs: the bytes received, 0 when the peer has
// closed the connection, or -1.
std::int32_t SocketRecv(Socket s, void* buffer, std::int32_t length, std::uint32_t timeoutMs);

}  // namespace platform
