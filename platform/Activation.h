// The channel through which a second start of the launcher asks the running one to come to
// the front: a Unix-domain socket NAME.sock in the user's runtime folder (mode 0700, so only
// the same user reaches it). The asker sends the window title it looks for; the running
// launcher answers whether its window has exactly that title (and then came to the front).
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace platform {

class ActivationServer {
public:
    // Called on the server's own thread with the asked-for title; returns true when the window
    // had that title and was activated. It must return only after the activation was handled.
    using Handler = std::function<bool(const std::string& title)>;

    ActivationServer() = default;
    ~ActivationServer();
    ActivationServer(const ActivationServer&) = delete;
    ActivationServer& operator=(const ActivationServer&) = delete;

    // Starts listening under the name (replacing a socket left by an ended process). Only the
    // holder of the instance mutex may call it. False when the socket cannot be made.
    bool Start(const std::string& name, Handler handler);
    void Stop();

private:
    void Serve();

    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::string m_path;
    Handler m_handler;
    std::thread m_thread;
};

// Asks the launcher listening under name to come to the front when its title is exactly
// title, and waits for its answer (at most timeoutMs). True when it came to the front.
bool RequestActivation(const std::string& name, const std::string& title, int timeoutMs);

}  // namespace platform
