// The transport under the download client: connecting by host name, sending whole blocks, a
// receive ring that hands out lines and body blocks, and connecting through a SOCKS 4, 4a or
// 5 proxy. Failures return -1 (or the marker a function names) with the reason in the
// thread's socket error (platform/Socket.h); nothing throws.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Socket.h"

// Connects s to host:port (a host name or a dotted address) within timeoutMs: 0 or -1.
int SocketConnectHost(const std::string& host, platform::Socket s, std::uint16_t port, std::uint32_t timeoutMs);

// Sends all length bytes, one SocketSend after another: the bytes sent, which is below length
// when a send failed.
std::int32_t SocketSendAll(platform::Socket s, std::int32_t length, const void* data, std::uint32_t timeoutMs);

// The receive ring of one connection. Both positions advance by the bytes moved and wrap to 0
// at the capacity.
inline constexpr std::int32_t kRecvBufferCapacity = 65536;
// A line handed out by RecvBufferReadLine holds at most this many bytes before its NUL.
inline constexpr std::int32_t kRecvLineMax = 1023;

struct RecvBuffer {
    platform::Socket socket = platform::kInvalidSocket;
    std::int32_t capacity = kRecvBufferCapacity;
    char* data = nullptr;     // capacity bytes, owned
    std::int32_t count = 0;   // bytes held
    std::int32_t readPos = 0;   // next byte to hand out
    std::int32_t writePos = 0;  // where the next received byte goes
};

// A new zero-filled ring for the socket, or nullptr when the socket is invalid or memory is
// short. Released with RecvBufferFree.
RecvBuffer* RecvBufferCreate(platform::Socket s);
void RecvBufferFree(RecvBuffer* buffer);

// One receive into the free space of the ring: the SocketRecv result (bytes, 0 when the peer
// closed, -1 on failure).
std::int32_t RecvBufferFill(RecvBuffer* buffer, std::uint32_t timeoutMs);

// The next byte (0 to 255), receiving first when the ring is empty; 256 when nothing came.
std::int32_t RecvBufferGetByte(RecvBuffer* buffer, std::uint32_t timeoutMs);

// Reads one line into line (at least kRecvLineMax + 1 bytes), NUL-terminated.
//   A line feed ends it: endFlag 0, a carriage return just before the feed is dropped.
//   After kRecvLineMax bytes without a feed it is cut: endFlag 1; the next call goes on.
//   Nothing more came: endFlag -1, result -1.
// Result 0 otherwise.
int RecvBufferReadLine(RecvBuffer* buffer, char* line, std::int32_t& endFlag, std::uint32_t timeoutMs);

// Hands out what the ring holds, at most kRecvBufferCapacity bytes, receiving first when it is
// empty: the bytes copied to out, 0 when nothing came.
std::int32_t RecvBufferRead(RecvBuffer* buffer, std::uint32_t timeoutMs, char* out);
// The same, handing out at most `most` bytes (0 when most is not above 0).
std::int32_t RecvBufferReadAtMost(RecvBuffer* buffer, std::uint32_t timeoutMs, char* out, std::int32_t most);

// SOCKS negotiation on a fresh, unconnected socket whose receive ring is given.
enum class SocksVersion { socks4, socks4a, socks5 };
enum class SocksResult { connected, failed, refused };

struct SocksTimeouts {
    std::uint32_t connectMs;
    std::uint32_t sendMs;
    std::uint32_t recvMs;
};

// Connects s to the proxy and asks it for a connection to targetHost:targetPort.
//   SOCKS 4 resolves the target itself and sends its address and the user name.
//   SOCKS 4a does the same when it can resolve the target, else sends the name to the proxy.
//   SOCKS 5 offers "no authentication", and with authenticate also "user name and password"
//   (RFC 1929); it sends the target's address when it can resolve it, else its name.
// refused: a SOCKS 5 proxy chose a method that was not offered or cannot be spoken (1, 3, or
// 2 without authenticate). Every other problem is failed.
SocksResult SocksConnect(platform::Socket s, RecvBuffer* buffer, SocksVersion version, const std::string& proxyHost,
                         std::uint16_t proxyPort, const std::string& user, const std::string& password,
                         bool authenticate, const std::string& targetHost, std::uint16_t targetPort,
                         const SocksTimeouts& timeouts);

// The proxy replies, read byte by byte from the ring.
enum class SocksReplyKind {
    socks4,         // 8 bytes: version, status, port, address
    socks5Method,   // 2 bytes: version, chosen method
    socks5Auth,     // 2 bytes: version, status
    socks5Request,  // version, reply code, reserved, address type; on success the bound
                    // address (4 bytes, a length byte and a name, or 16 bytes) and port
};

struct SocksReply {
    std::uint8_t version = 0;
    std::uint8_t status = 0;  // the status, chosen method or reply code
};

// Reads one reply; false when a byte did not come.
bool SocksReadReply(RecvBuffer* buffer, SocksReplyKind kind, std::uint32_t timeoutMs, SocksReply& reply);
// Whether a reply lets the negotiation go on: SOCKS 4 status 90, a method choice of 0 to 3,
// an authentication status of 0, a request reply code of 0.
bool SocksCheckReply(SocksReplyKind kind, const SocksReply& reply);
