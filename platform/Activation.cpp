/*
 * Implements both ends of the activation socket. Start binds NAME.sock and runs Serve on its own
 * thread, which accepts one client at a time, reads its title line, asks the handler and answers
 * "1\n" or "0\n". RequestActivation is the client side: it sends the title and reads that answer.
 * Stop wakes Serve through a pipe, joins the thread, and only then closes the descriptors and
 * removes the socket file.
 */
#include "platform/Activation.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/RuntimeFolder.h"

namespace platform {
namespace {

constexpr std::size_t kTitleLimit = 1024;
constexpr int kRequestTimeoutMs = 2000;  // a client that does not send its title in time is dropped

bool MakeAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // Without a runtime folder there is no address.
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    // The copy includes the terminating zero, which is why a path as long as sun_path is refused
    // above.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool WaitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int n;
    do {
        n = ::poll(&p, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    // A timeout, a poll error or a wake-up without the wanted events all count as not ready.
    return n > 0 && (p.revents & events) != 0;
}

// Reads one line (without its line feed) of at most kTitleLimit bytes.
bool ReadLine(int fd, std::string& line, int timeoutMs) {
    line.clear();
    char c;
    // A line holds at most kTitleLimit bytes plus its line feed. After 1024 bytes, one more byte
    // that is not a line feed makes 1025 and ends the loop with false.
    while (line.size() <= kTitleLimit) {
        if (!WaitFor(fd, POLLIN, timeoutMs)) return false;
        const ssize_t n = ::read(fd, &c, 1);
        // End of stream before the line feed is a failure, not a short line.
        if (n <= 0) return false;
        if (c == '\n') return true;
        line += c;
    }
    return false;
}

bool WriteAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a peer that has gone away into an EPIPE failure instead of a SIGPIPE
        // that would end the process.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

ActivationServer::~ActivationServer() { Stop(); }

bool ActivationServer::Start(const std::string& name, Handler handler) {
    // A running server is stopped first, so calling Start again replaces it and its socket.
    Stop();
    m_path = RuntimePath(name + ".sock");
    sockaddr_un address;
    if (!MakeAddress(m_path, address)) return false;
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0) return false;
    ::unlink(m_path.c_str());
    // bind fails on a path that already exists, which is why the old socket file was unlinked
    // first; the pipe made here is what Stop writes to in order to wake Serve.
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 4) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC) != 0) {
        Stop();
        return false;
    }
    m_handler = std::move(handler);
    // The handler is stored before the thread starts, because Serve calls it from that thread.
    m_thread = std::thread(&ActivationServer::Serve, this);
    return true;
}

void ActivationServer::Stop() {
    if (m_thread.joinable()) {
        (void)!::write(m_wake[1], "x", 1);
        // The byte written to the wake pipe makes Serve's poll return, so this join does not wait
        // forever on a server with no clients.
        m_thread.join();
    }
    // Descriptors are closed only after the join, so Serve never polls a closed descriptor; each
    // is set to -1, so a second Stop or the destructor does nothing more.
    for (int* fd : {&m_listener, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    if (!m_path.empty()) ::unlink(m_path.c_str());
    m_path.clear();
}

void ActivationServer::Serve() {
    for (;;) {
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake-up is checked before accepting, so a waiting client cannot delay a stop.
        if (fds[1].revents != 0) return;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::string title;
        // Clients are served one after another; kRequestTimeoutMs bounds how long a silent client
        // holds up the rest.
        if (ReadLine(client, title, kRequestTimeoutMs)) WriteAll(client, m_handler(title) ? "1\n" : "0\n");
        ::close(client);
    }
}

bool RequestActivation(const std::string& name, const std::string& title, int timeoutMs) {
    sockaddr_un address;
    // A title containing a line feed, or longer than the server's line limit, could not arrive as
    // one line, so it is refused before connecting.
    if (title.size() > kTitleLimit || title.find('\n') != std::string::npos ||
        !MakeAddress(RuntimePath(name + ".sock"), address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    std::string answer;
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    WriteAll(fd, title + "\n") && ReadLine(fd, answer, timeoutMs) && answer == "1";
    ::close(fd);
    return ok;
}

}  // namespace platform
