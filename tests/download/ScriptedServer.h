// Loopback peers for the transfer tests: a listener on a free port, and a scripted HTTP server
// that answers each connection with the next of its scripted responses (the last one repeats)
// and keeps the requests it received (the head, and the body when the head announces one).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vlds_test {

// A listening socket on a free loopback port, closed with the object.
class LoopbackListener {
public:
    LoopbackListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(m_fd, 16) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            if (m_fd >= 0) ::close(m_fd);
            throw std::runtime_error("LoopbackListener: cannot listen");
        }
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackListener() { ::close(m_fd); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int fd() const { return m_fd; }
    std::uint16_t port() const { return m_port; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<std::string> responses)
        : m_responses(std::move(responses)), m_thread([this] { Serve(); }) {}
    ~ScriptedServer() {
        m_stop = true;
        m_thread.join();
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::uint16_t port() const { return m_listen.port(); }
    std::string url(const std::string& path) const { return m_listen.url(path); }
    std::vector<std::string> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    // A response with a Content-Length and the body.
    static std::string Response(const std::string& body, const std::string& status = "200 OK",
                                const std::string& extraHeaders = "") {
        return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders +
               "Connection: close\r\n\r\n" + body;
    }

private:
    // The Content-Length of a request head (its name in any case), 0 without one.
    static std::size_t BodyLength(const std::string& head) {
        std::string lower;
        for (const char c : head) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        const std::size_t at = lower.find("\r\ncontent-length:");
        return at == std::string::npos ? 0 : std::stoul(lower.substr(at + 17));
    }

    void Serve() {
        while (!m_stop) {
            pollfd fd{m_listen.fd(), POLLIN, 0};
            if (::poll(&fd, 1, 20) <= 0) continue;
            const int conn = ::accept4(m_listen.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (conn < 0) continue;
            const timeval fiveSeconds{5, 0};
            ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &fiveSeconds, sizeof fiveSeconds);
            ::setsockopt(conn, SOL_SOCKET, SO_SNDTIMEO, &fiveSeconds, sizeof fiveSeconds);
            std::string head;
            char c;
            while (head.find("\r\n\r\n") == std::string::npos && ::recv(conn, &c, 1, 0) == 1) head += c;
            for (std::size_t left = BodyLength(head); left > 0 && ::recv(conn, &c, 1, 0) == 1; --left) head += c;
            std::string response;
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(head);
                response = m_responses[std::min(m_requests.size(), m_responses.size()) - 1];
            }
            // A client that stops reading ends this send by closing, or the send time-out does.
            for (std::size_t sent = 0; sent < response.size() && !m_stop;) {
                const ssize_t n = ::send(conn, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(conn);
        }
    }

    std::vector<std::string> m_responses;
    LoopbackListener m_listen;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;  // last: it starts serving once everything above exists
};

// A loopback port whose connections the kernel takes and nobody answers: a request made there
// waits for its header until its deadline.
using SilentListener = LoopbackListener;

}  // namespace vlds_test
