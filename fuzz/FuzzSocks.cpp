// Feeds any bytes through a socket pair to the SOCKS reply readers: the first byte picks the
// reply kind to start with, the readers then take replies one after another until one fails.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "HttpDownload/Transport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // What one socket pair holds without a reader; SOCKS replies are short.
    if (size == 0 || size > 4096) return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    if (::send(fds[1], data + 1, size - 1, 0) != static_cast<ssize_t>(size - 1)) __builtin_trap();
    ::close(fds[1]);
    RecvBuffer* buffer = RecvBufferCreate(fds[0]);
    static const SocksReplyKind kKinds[] = {SocksReplyKind::socks4, SocksReplyKind::socks5Method,
                                            SocksReplyKind::socks5Auth, SocksReplyKind::socks5Request};
    SocksReply reply;
    for (unsigned kind = data[0] % 4; SocksReadReply(buffer, kKinds[kind], 0, reply); kind = (kind + 1) % 4) {
        SocksCheckReply(kKinds[kind], reply);
        if (buffer->count < 0 || buffer->count > buffer->capacity) __builtin_trap();
    }
    RecvBufferFree(buffer);
    ::close(fds[0]);
    return 0;
}
