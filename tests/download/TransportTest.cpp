// The socket layer and the transport: lines and blocks from the receive ring, the socket error,
// name resolution, and the SOCKS replies, fed through socket pairs.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "HttpDownload/Transport.h"
#include "ScriptedServer.h"
#include "platform/Socket.h"

namespace {

// A RecvBuffer reading from one end of a socket pair; the test writes into the other end.
class Pipe {
public:
    // SOCK_NONBLOCK keeps a read on our end from blocking when nothing was sent; the buffer
    // functions' time-outs bound the waits. The buffer reads fds[0] and the test writes fds[1].
    Pipe() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
        m_ours = fds[0];
        m_theirs = fds[1];
        buffer = RecvBufferCreate(m_ours);
    }
    // The buffer is freed before its socket is closed; m_theirs is -1 once Close has run.
    ~Pipe() {
        RecvBufferFree(buffer);
        ::close(m_ours);
        if (m_theirs >= 0) ::close(m_theirs);
    }
    void Send(const std::string& bytes) const {
        ASSERT_EQ(::send(m_theirs, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    // Closing the writing end lets reads on ours see the end of the stream.
    void Close() {
        ::close(m_theirs);
        m_theirs = -1;
    }
    RecvBuffer* buffer;

private:
    int m_ours;
    int m_theirs;
};

constexpr std::uint32_t kShort = 200;  // ms: nothing in these tests waits for long

// A line ends at LF, and a CR just before it is dropped while a CR elsewhere is kept. A longer
// line comes out in 1023-byte pieces with endFlag 1, then the rest with 0; e.g. 1500 gives 1023
// and 477. Exactly 1023 bytes before the LF give the full piece with flag 1 and then an empty
// line. After the last line no byte may remain in the ring.
TEST(RecvBuffer, ReadLineCutsLinesAndLongLines) {
    struct Line {
        std::string text;
        std::int32_t endFlag;
    };
    struct Case {
        const char* name;
        std::string input;
        std::vector<Line> lines;
    } const cases[] = {
        {"CR LF", "abc\r\n", {{"abc", 0}}},
        {"empty line", "\r\n", {{"", 0}}},
        {"bare LF", "abc\n", {{"abc", 0}}},
        {"CR inside stays", "a\rb\r\n", {{"a\rb", 0}}},
        {"1500 bytes", std::string(1500, 'x') + "\r\n", {{std::string(1023, 'x'), 1}, {std::string(477, 'x'), 0}}},
        {"exactly 1023 bytes", std::string(1023, 'y') + "\n", {{std::string(1023, 'y'), 1}, {"", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe pipe;
        pipe.Send(c.input);
        char line[kRecvLineMax + 1];
        for (const auto& expected : c.lines) {
            // Starting at 99 catches a call that leaves endFlag unset.
            std::int32_t endFlag = 99;
            ASSERT_EQ(RecvBufferReadLine(pipe.buffer, line, endFlag, kShort), 0);
            EXPECT_EQ(std::string(line), expected.text);
            EXPECT_EQ(endFlag, expected.endFlag);
        }
        EXPECT_EQ(pipe.buffer->count, 0);
    }
}

// Bytes without a line end followed by a close give -1, and endFlag is set to -1.
TEST(RecvBuffer, LineWithoutEndFailsWhenThePeerCloses) {
    Pipe pipe;
    pipe.Send("ab");
    pipe.Close();
    char line[kRecvLineMax + 1];
    std::int32_t endFlag = 0;
    EXPECT_EQ(RecvBufferReadLine(pipe.buffer, line, endFlag, kShort), -1);
    EXPECT_EQ(endFlag, -1);
}

// GetByte returns a byte as 0 to 255 and 256 once nothing more can come.
TEST(RecvBuffer, GetByteGivesTheLastByteThenNothing) {
    Pipe pipe;
    pipe.Send("z");
    pipe.Close();
    EXPECT_EQ(RecvBufferGetByte(pipe.buffer, kShort), 'z');
    EXPECT_EQ(RecvBufferGetByte(pipe.buffer, kShort), 256);
}

TEST(RecvBuffer, ReadHandsOutBytesAcrossTheEndOfTheRing) {
    Pipe pipe;
    std::string first(kRecvBufferCapacity, '\0');
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<char>(i * 7);
    pipe.Send(first);
    // Take all but six bytes one by one: the ring's read position ends six bytes before its end.
    std::int32_t filled = 0;
    while (filled < kRecvBufferCapacity) filled += RecvBufferFill(pipe.buffer, kShort);
    // Compared as unsigned char because GetByte returns bytes in 0 to 255.
    for (int i = 0; i < kRecvBufferCapacity - 6; ++i) ASSERT_EQ(RecvBufferGetByte(pipe.buffer, kShort), static_cast<unsigned char>(first[i]));
    pipe.Send("0123456789");
    // Fill reports the 10 new bytes. With the read position six bytes before the end, they wrap to
    // the start of the ring.
    ASSERT_EQ(RecvBufferFill(pipe.buffer, kShort), 10);
    std::vector<char> out(kRecvBufferCapacity);
    ASSERT_EQ(RecvBufferRead(pipe.buffer, kShort, out.data()), 16);
    EXPECT_EQ(std::string(out.data(), 16), first.substr(first.size() - 6) + "0123456789");
    EXPECT_EQ(pipe.buffer->count, 0);
}

// A writer thread sends 100000 bytes while Read drains them. Each Read must return between 1 and
// one ringful, and after the writer's end closes, Read returns 0.
TEST(RecvBuffer, ReadGivesAtMostOneRingfulAndZeroAtTheEnd) {
    Pipe pipe;
    const std::string data(100000, 'd');
    std::thread writer([&] { pipe.Send(data); });
    std::vector<char> out(kRecvBufferCapacity);
    std::size_t total = 0;
    while (total < data.size()) {
        const std::int32_t n = RecvBufferRead(pipe.buffer, 2000, out.data());
        ASSERT_GT(n, 0);
        ASSERT_LE(n, kRecvBufferCapacity);
        total += static_cast<std::size_t>(n);
    }
    writer.join();
    pipe.Close();
    EXPECT_EQ(total, data.size());
    EXPECT_EQ(RecvBufferRead(pipe.buffer, kShort, out.data()), 0);
}

// No socket, no buffer: RecvBufferCreate returns null for the invalid socket.
TEST(RecvBuffer, NoBufferForNoSocket) { EXPECT_EQ(RecvBufferCreate(platform::kInvalidSocket), nullptr); }

// A 50 ms receive with nothing sent returns -1 and sets kSocketTimedOut. The error is cleared
// first so a stale value cannot pass the check.
TEST(Socket, TimeOutSetsError10060) {
    Pipe pipe;
    char byte;
    platform::SetSocketError(0);
    EXPECT_EQ(platform::SocketRecv(pipe.buffer->socket, &byte, 1, 50), -1);
    EXPECT_EQ(platform::GetSocketError(), platform::kSocketTimedOut);
    // The error belongs to this thread only.
    std::thread([] { EXPECT_EQ(platform::GetSocketError(), 0); }).join();
}

// The default request succeeds; asking for 0x0101 returns -1 and sets kSocketVersionNotSupported.
TEST(Socket, StartupSpeaksOnlyVersion22) {
    EXPECT_EQ(platform::SocketStartup(), 0);
    EXPECT_EQ(platform::SocketStartup(0x0101), -1);
    EXPECT_EQ(platform::GetSocketError(), platform::kSocketVersionNotSupported);
}

// Results are in network byte order, hence the comparison with htonl of the loopback address.
TEST(Socket, ResolveHost) {
    EXPECT_EQ(platform::ResolveHost("127.0.0.1"), htonl(0x7f000001));
    EXPECT_EQ(platform::ResolveHost("localhost"), htonl(0x7f000001));
    // An empty label: refused by the resolver before anything is asked on the network.
    EXPECT_EQ(platform::ResolveHost("no..such.host"), platform::kAddressNone);
    EXPECT_EQ(platform::GetSocketError(), platform::kSocketHostNotFound);
}

// The listener is destroyed before the connect, so nothing listens on its port; the connect
// returns -1 with ECONNREFUSED as the socket error.
TEST(Socket, ConnectToAClosedPortFails) {
    std::uint16_t port;
    {
        const vlds_test::LoopbackListener gone;
        port = gone.port();
    }
    const platform::Socket s = platform::SocketCreate();
    EXPECT_EQ(SocketConnectHost("127.0.0.1", s, port, 1000), -1);
    EXPECT_EQ(platform::GetSocketError(), ECONNREFUSED);
    platform::SocketClose(s, true);
}

// 4 MiB makes SendAll wait on the reader. The reader collects until the client's close and then
// answers, and SocketClose with false returns after that. seen is read only after join.
TEST(Socket, SendAllAndGracefulClose) {
    const vlds_test::LoopbackListener listener;
    const platform::Socket s = platform::SocketCreate();
    ASSERT_EQ(SocketConnectHost("localhost", s, listener.port(), 1000), 0);
    const int peer = ::accept(listener.fd(), nullptr, nullptr);
    ASSERT_GE(peer, 0);
    // More than the socket buffers hold, so that sends have to wait for the reader.
    const std::string data(4 << 20, 's');
    std::string seen;
    std::thread reader([&] {
        char piece[65536];
        for (ssize_t n; (n = ::recv(peer, piece, sizeof piece, 0)) > 0;) seen.append(piece, static_cast<std::size_t>(n));
        // The client's close sent its end; answer with ours, which ends the client's close.
        ::send(peer, "bye", 3, MSG_NOSIGNAL);
        ::close(peer);
    });
    // SendAll must report every byte sent within its 5000 ms.
    EXPECT_EQ(SocketSendAll(s, static_cast<std::int32_t>(data.size()), data.data(), 5000),
              static_cast<std::int32_t>(data.size()));
    platform::SocketClose(s, false);
    reader.join();
    EXPECT_EQ(seen.size(), data.size());
}

// SocksReadReply reads as many bytes as each kind implies; for a request reply the address type
// sets the length. IPv4 takes 4 bytes, a name a length byte plus the name, and IPv6 16 bytes; type
// 9 and a refusal read no address. SocksCheckReply then decides: socks4 code 90 passes and 91
// fails; methods 0 and 3 pass while 4 and 255 fail; auth status 0 passes.
TEST(Socks, RepliesAreReadExactlyAndChecked) {
    using K = SocksReplyKind;
    auto bytes = [](std::initializer_list<int> values) {
        std::string s;
        for (int v : values) s += static_cast<char>(v);
        return s;
    };
    struct Case {
        const char* name;
        K kind;
        std::string input;
        bool read;
        bool passes;
    } const cases[] = {
        {"4 granted", K::socks4, bytes({0, 90, 0, 80, 127, 0, 0, 1}), true, true},
        {"4 rejected", K::socks4, bytes({0, 91, 0, 0, 0, 0, 0, 0}), true, false},
        {"4 short", K::socks4, bytes({0, 90, 0, 80, 127, 0, 0}), false, false},
        {"method none", K::socks5Method, bytes({5, 0}), true, true},
        {"method 3", K::socks5Method, bytes({5, 3}), true, true},
        {"method 4", K::socks5Method, bytes({5, 4}), true, false},
        {"no acceptable method", K::socks5Method, bytes({5, 255}), true, false},
        {"method short", K::socks5Method, bytes({5}), false, false},
        {"auth ok", K::socks5Auth, bytes({1, 0}), true, true},
        {"auth refused", K::socks5Auth, bytes({1, 1}), true, false},
        {"request IPv4", K::socks5Request, bytes({5, 0, 0, 1, 127, 0, 0, 1, 0, 80}), true, true},
        {"request name", K::socks5Request, bytes({5, 0, 0, 3, 3, 'a', 'b', 'c', 0, 80}), true, true},
        {"request IPv6", K::socks5Request,
         bytes({5, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 80}), true, true},
        {"request other type", K::socks5Request, bytes({5, 0, 0, 9, 0, 80}), true, true},
        {"request refused: no address follows", K::socks5Request, bytes({5, 5, 0, 1}), true, false},
        {"request short", K::socks5Request, bytes({5, 0, 0, 1, 127, 0}), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe pipe;
        SocksReply reply;
        // A short reply is followed by a close, so the read fails at end of stream instead of
        // waiting out its time-out.
        if (!c.read) {
            pipe.Send(c.input);
            pipe.Close();
            EXPECT_FALSE(SocksReadReply(pipe.buffer, c.kind, kShort, reply));
            continue;
        }
        // The trailing "!" must still be in the ring afterwards, proving the read took no byte
        // beyond the reply.
        pipe.Send(c.input + "!");  // the reply must end where it says: the "!" stays
        ASSERT_TRUE(SocksReadReply(pipe.buffer, c.kind, kShort, reply));
        EXPECT_EQ(SocksCheckReply(c.kind, reply), c.passes);
        EXPECT_EQ(RecvBufferGetByte(pipe.buffer, kShort), '!');
    }
}

}  // namespace
