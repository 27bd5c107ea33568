/*
 * Carries bytes for the download client over the platform socket calls: connecting by host name,
 * sending until every byte is out, and buffering received bytes in a ring. Lines, single bytes and
 * blocks are taken from that ring. Its count, readPos and writePos are shared by
 * RecvBufferGetByte, RecvBufferReadLine and RecvBufferReadAtMost, so these can be mixed on one
 * connection, each picking up where the last stopped. SOCKS negotiation builds each request as a
 * string in SocksSendMessage and sends it whole. It reads the proxy's answer byte by byte from the
 * same ring with SocksReadReply and judges it with SocksCheckReply. SocksConnect connects to the
 * proxy first; for SOCKS 5 it then runs the greeting, the optional password exchange and the
 * connect request, in that order.
 */
#include "HttpDownload/Transport.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <new>

using platform::Socket;

int SocketConnectHost(const std::string& host, Socket s, std::uint16_t port, std::uint32_t timeoutMs) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = platform::ResolveHost(host);
    if (address.sin_addr.s_addr == platform::kAddressNone) return -1;  // the lookup set the error
    return platform::SocketConnect(s, address, timeoutMs);
}

std::int32_t SocketSendAll(Socket s, std::int32_t length, const void* data, std::uint32_t timeoutMs) {
    std::int32_t sent = 0;
    while (sent < length) {
        const std::int32_t n = platform::SocketSend(s, static_cast<const char*>(data) + sent, length - sent, timeoutMs);
        // A failed send ends the loop; the count returned tells how far it got, so callers compare
        // it with length.
        if (n < 0) break;
        sent += n;
    }
    return sent;
}

RecvBuffer* RecvBufferCreate(Socket s) {
    if (s == platform::kInvalidSocket) return nullptr;
    auto* buffer = new (std::nothrow) RecvBuffer;
    if (buffer == nullptr) return nullptr;
    buffer->socket = s;
    // The trailing () value-initializes the array, so the ring starts zero-filled.
    buffer->data = new (std::nothrow) char[kRecvBufferCapacity]();
    if (buffer->data == nullptr) {
        delete buffer;
        return nullptr;
    }
    return buffer;
}

// Frees the array before the struct that points to it; a null buffer is ignored.
void RecvBufferFree(RecvBuffer* buffer) {
    if (buffer == nullptr) return;
    delete[] buffer->data;
    delete buffer;
}

std::int32_t RecvBufferFill(RecvBuffer* buffer, std::uint32_t timeoutMs) {
    // An empty ring starts over at index 0, so that one receive can fill all of it.
    if (buffer->count == 0) buffer->readPos = buffer->writePos = 0;
    const std::int32_t free = buffer->capacity - buffer->count;
    // A receive may only write contiguous free space. With readPos 10, writePos 60000 and 59990
    // bytes held, free is 5546 but only 5536 fit before the end. The 10 bytes before readPos wait
    // for the next fill.
    const std::int32_t room = std::min(free, buffer->capacity - buffer->writePos);
    const std::int32_t n = platform::SocketRecv(buffer->socket, buffer->data + buffer->writePos, room, timeoutMs);
    if (n > 0) {
        buffer->count += n;
        // The position wraps to 0 when a receive ends exactly at the array's end, since room never
        // reaches past it.
        buffer->writePos = (buffer->writePos + n) % buffer->capacity;
    }
    return n;
}

std::int32_t RecvBufferGetByte(RecvBuffer* buffer, std::uint32_t timeoutMs) {
    // 256 lies outside the byte range 0–255, so it marks a failed or closed receive without
    // clashing with any byte value.
    if (buffer->count == 0 && RecvBufferFill(buffer, timeoutMs) <= 0) return 256;
    const auto byte = static_cast<unsigned char>(buffer->data[buffer->readPos]);
    buffer->readPos = (buffer->readPos + 1) % buffer->capacity;
    --buffer->count;
    return byte;
}

int RecvBufferReadLine(RecvBuffer* buffer, char* line, std::int32_t& endFlag, std::uint32_t timeoutMs) {
    endFlag = 1;
    std::int32_t stored = 0;
    // At most kRecvLineMax bytes are stored, so the terminator can land at index 1023 and line
    // needs 1024 bytes.
    while (stored < kRecvLineMax) {
        const std::int32_t byte = RecvBufferGetByte(buffer, timeoutMs);
        if (byte == 256) {
            endFlag = -1;
            line[stored] = '\0';
            return -1;
        }
        if (byte == '\n') {
            // Only a carriage return stored in this same call is dropped: "abc\r\n" yields "abc".
            if (stored > 0 && line[stored - 1] == '\r') --stored;
            endFlag = 0;
            break;
        }
        line[stored++] = static_cast<char>(byte);
    }
    // Reached both on a line feed (endFlag 0) and when the limit cut the line (endFlag still 1).
    line[stored] = '\0';
    return 0;
}

std::int32_t RecvBufferRead(RecvBuffer* buffer, std::uint32_t timeoutMs, char* out) {
    return RecvBufferReadAtMost(buffer, timeoutMs, out, kRecvBufferCapacity);
}

std::int32_t RecvBufferReadAtMost(RecvBuffer* buffer, std::uint32_t timeoutMs, char* out, std::int32_t most) {
    if (most <= 0) return 0;
    if (buffer->count == 0 && RecvBufferFill(buffer, timeoutMs) <= 0) return 0;
    const std::int32_t total = std::min({buffer->count, kRecvBufferCapacity, most});
    // Up to the end of the array, then from its start.
    const std::int32_t first = std::min(total, buffer->capacity - buffer->readPos);
    // With readPos 65530, 20 bytes held and most 100: total is 20, first takes 6 bytes from the
    // end and the other 14 come from index 0, and readPos becomes 14. When nothing wraps, the
    // second copy moves 0 bytes.
    std::memcpy(out, buffer->data + buffer->readPos, static_cast<std::size_t>(first));
    std::memcpy(out + first, buffer->data, static_cast<std::size_t>(total - first));
    buffer->readPos = (buffer->readPos + total) % buffer->capacity;
    buffer->count -= total;
    return total;
}

namespace {

// The messages SocksSendMessage can build; SOCKS 5 uses three of them, in sequence.
enum class SocksMessage { socks4Connect, socks4aConnect, socks5Greeting, socks5Auth, socks5Request };

// What the messages carry; each kind takes the fields it needs.
struct SocksFields {
    std::uint16_t port = 0;         // target port
    std::uint32_t address = 0;      // target IPv4 address, network byte order
    const std::string* user = nullptr;
    const std::string* password = nullptr;
    const std::string* hostName = nullptr;  // the target's name when the proxy resolves it
    bool authenticate = false;      // SOCKS 5 greeting: offer the password method too
};

// Port in network order, high byte first: 8080 is sent as 0x1F, 0x90.
void PutPort(std::string& m, std::uint16_t port) {
    m += static_cast<char>(port >> 8);
    m += static_cast<char>(port & 0xff);
}

// Copies the four bytes as they lie in memory, so the value must already be in network order.
void PutAddress(std::string& m, std::uint32_t networkOrder) {
    m.append(reinterpret_cast<const char*>(&networkOrder), 4);
}

// A length byte and the bytes; false when the text does not fit a length byte.
bool PutCounted(std::string& m, const std::string& text) {
    // 255 is the most a single length byte can count.
    if (text.size() > 255) return false;
    m += static_cast<char>(text.size());
    m += text;
    return true;
}

// Builds one message and sends it whole; false when it cannot be built or not every byte went out.
bool SocksSendMessage(Socket s, SocksMessage kind, const SocksFields& f, std::uint32_t sendTimeoutMs) {
    std::string m;
    switch (kind) {
    case SocksMessage::socks4Connect:
    case SocksMessage::socks4aConnect:
        // SOCKS 4 request: version 4, command 1 (connect), port, address, then the user name
        // ending in a NUL.
        m += '\x04';
        m += '\x01';
        PutPort(m, f.port);
        PutAddress(m, kind == SocksMessage::socks4Connect ? f.address : htonl(1));  // 0.0.0.1: "resolve the name"
        // Appending c_str() copies the user name only up to its first NUL.
        m.append(f.user->c_str());
        m += '\0';
        // SOCKS 4a puts the target's name after the user name, also NUL-terminated.
        if (kind == SocksMessage::socks4aConnect) {
            m.append(f.hostName->c_str());
            m += '\0';
        }
        break;
    case SocksMessage::socks5Greeting:
        // Greeting: version 5, the number of methods, method 0 (no authentication) and, with
        // authenticate, method 2 (user name and password).
        m += '\x05';
        m += f.authenticate ? '\x02' : '\x01';
        m += '\x00';
        if (f.authenticate) m += '\x02';
        break;
    case SocksMessage::socks5Auth:
        // The RFC 1929 sub-negotiation has its own version byte, 1, followed by the counted user
        // name and password.
        m += '\x01';
        if (!PutCounted(m, *f.user) || !PutCounted(m, *f.password)) return false;
        break;
    case SocksMessage::socks5Request:
        // Connect request: version 5, command 1 (connect), reserved 0, then address type 1 with
        // four address bytes or type 3 with a counted name, and finally the port.
        m += '\x05';
        m += '\x01';
        m += '\x00';
        if (f.hostName == nullptr) {
            m += '\x01';
            PutAddress(m, f.address);
        } else {
            m += '\x03';
            if (!PutCounted(m, *f.hostName)) return false;
        }
        PutPort(m, f.port);
        break;
    }
    const auto length = static_cast<std::int32_t>(m.size());
    // A message that went out only in part counts as a failure.
    return SocketSendAll(s, length, m.data(), sendTimeoutMs) == length;
}

// Reads and discards count bytes, the parts of a reply that are not kept.
bool ReadBytes(RecvBuffer* buffer, std::int32_t count, std::uint32_t timeoutMs) {
    for (std::int32_t i = 0; i < count; ++i)
        if (RecvBufferGetByte(buffer, timeoutMs) == 256) return false;
    return true;
}

bool ReadByte(RecvBuffer* buffer, std::uint32_t timeoutMs, std::uint8_t& byte) {
    const std::int32_t value = RecvBufferGetByte(buffer, timeoutMs);
    // On failure the stored byte is 256 cut to 8 bits, which is 0, so callers must check the
    // result rather than the byte.
    byte = static_cast<std::uint8_t>(value);
    return value != 256;
}

// Connects to the proxy, sends one SOCKS 4 or 4a request and reads its reply.
SocksResult Socks4Exchange(Socket s, RecvBuffer* buffer, SocksMessage kind, const std::string& proxyHost,
                           std::uint16_t proxyPort, const SocksFields& fields, const SocksTimeouts& t) {
    // The proxy connection is made here, so the socket must still be unconnected when SocksConnect
    // is called.
    if (SocketConnectHost(proxyHost, s, proxyPort, t.connectMs) != 0) return SocksResult::failed;
    SocksReply reply;
    if (!SocksSendMessage(s, kind, fields, t.sendMs) || !SocksReadReply(buffer, SocksReplyKind::socks4, t.recvMs, reply))
        return SocksResult::failed;
    return SocksCheckReply(SocksReplyKind::socks4, reply) ? SocksResult::connected : SocksResult::failed;
}

}  // namespace

bool SocksReadReply(RecvBuffer* buffer, SocksReplyKind kind, std::uint32_t timeoutMs, SocksReply& reply) {
    // Every kind starts with a version byte and a status byte; what follows depends on the kind.
    if (!ReadByte(buffer, timeoutMs, reply.version) || !ReadByte(buffer, timeoutMs, reply.status)) return false;
    switch (kind) {
    case SocksReplyKind::socks4:
        // The remaining six bytes of a SOCKS 4 reply, its port and address, are read and dropped.
        return ReadBytes(buffer, 6, timeoutMs);
    case SocksReplyKind::socks5Method:
    case SocksReplyKind::socks5Auth:
        return true;
    case SocksReplyKind::socks5Request: {
        std::uint8_t addressType = 0;
        // Skips the reserved byte, then reads the address type.
        if (!ReadBytes(buffer, 1, timeoutMs) || !ReadByte(buffer, timeoutMs, addressType)) return false;
        // A failed request reply ends after the address type; the bound address is read only on
        // success.
        if (reply.status != 0) return true;
        std::int32_t addressLength = 0;
        // Type 1 is IPv4 (4 bytes), type 3 is a name after its length byte, and type 4 is IPv6 (16
        // bytes); any other type reads only the port. For IPv4, 4 + 2 = 6 bytes are consumed.
        if (addressType == 1) {
            addressLength = 4;
        } else if (addressType == 3) {
            std::uint8_t nameLength = 0;
            if (!ReadByte(buffer, timeoutMs, nameLength)) return false;
            addressLength = nameLength;
        } else if (addressType == 4) {
            addressLength = 16;
        }
        return ReadBytes(buffer, addressLength + 2, timeoutMs);
    }
    }
    return false;
}

bool SocksCheckReply(SocksReplyKind kind, const SocksReply& reply) {
    switch (kind) {
    case SocksReplyKind::socks4:
        // 90 is the SOCKS 4 "request granted" code.
        return reply.status == 90;
    case SocksReplyKind::socks5Method:
        // Any method from 0 to 3 passes here, and SocksConnect then decides whether it can use the
        // chosen one. Higher values, such as 255 "no acceptable method", fail.
        return reply.status <= 3;
    case SocksReplyKind::socks5Auth:
    case SocksReplyKind::socks5Request:
        return reply.status == 0;
    }
    return false;
}

SocksResult SocksConnect(Socket s, RecvBuffer* buffer, SocksVersion version, const std::string& proxyHost,
                         std::uint16_t proxyPort, const std::string& user, const std::string& password,
                         bool authenticate, const std::string& targetHost, std::uint16_t targetPort,
                         const SocksTimeouts& timeouts) {
    SocksFields fields;
    fields.port = targetPort;
    fields.user = &user;
    fields.password = &password;
    fields.authenticate = authenticate;

    // SOCKS 4 and 4a both try the address first; a 4a request goes out only when the target cannot
    // be resolved locally.
    if (version != SocksVersion::socks5) {
        fields.address = platform::ResolveHost(targetHost);
        if (fields.address != platform::kAddressNone)
            return Socks4Exchange(s, buffer, SocksMessage::socks4Connect, proxyHost, proxyPort, fields, timeouts);
        if (version == SocksVersion::socks4) return SocksResult::failed;
        fields.hostName = &targetHost;
        return Socks4Exchange(s, buffer, SocksMessage::socks4aConnect, proxyHost, proxyPort, fields, timeouts);
    }

    if (SocketConnectHost(proxyHost, s, proxyPort, timeouts.connectMs) != 0) return SocksResult::failed;
    SocksReply reply;
    if (!SocksSendMessage(s, SocksMessage::socks5Greeting, fields, timeouts.sendMs) ||
        !SocksReadReply(buffer, SocksReplyKind::socks5Method, timeouts.recvMs, reply) ||
        !SocksCheckReply(SocksReplyKind::socks5Method, reply))
        return SocksResult::failed;
    // Method 2 is used only when authentication was asked for, and method 0 goes straight to the
    // request. Any other accepted choice (1, 3, or 2 without authenticate) is refused.
    if (reply.status == 2 && authenticate) {
        if (!SocksSendMessage(s, SocksMessage::socks5Auth, fields, timeouts.sendMs) ||
            !SocksReadReply(buffer, SocksReplyKind::socks5Auth, timeouts.recvMs, reply) ||
            !SocksCheckReply(SocksReplyKind::socks5Auth, reply))
            return SocksResult::failed;
    } else if (reply.status != 0) {
        return SocksResult::refused;
    }
    // The target is resolved again here; its name goes to the proxy only when the local lookup
    // fails.
    fields.address = platform::ResolveHost(targetHost);
    if (fields.address == platform::kAddressNone) fields.hostName = &targetHost;
    if (!SocksSendMessage(s, SocksMessage::socks5Request, fields, timeouts.sendMs) ||
        !SocksReadReply(buffer, SocksReplyKind::socks5Request, timeouts.recvMs, reply))
        return SocksResult::failed;
    // The reply object is reused across the steps; only the last reply read is judged here.
    return SocksCheckReply(SocksReplyKind::socks5Request, reply) ? SocksResult::connected : SocksResult::failed;
}
