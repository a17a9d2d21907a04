// A scripted server for a test: a listening socket on a loopback port whose
// connections the test accepts one by one and reads and writes with
// deadlines, saying each byte the program under test gets. The listener and
// every connection it keeps are closed by its destructor.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

class ScriptedServer {
 public:
    // Listens on a free port of the loopback address of the family (AF_INET
    // or AF_INET6), or on port when it is not 0: a port just let go may
    // still be held by a connection in TIME_WAIT (there is no SO_REUSEADDR,
    // as in the game server), so binding it is tried again for a few
    // seconds. Throws when no socket can listen.
    explicit ScriptedServer(int port = 0, int family = AF_INET);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int port() const { return port_; }
    int listen_fd() const { return listen_fd_; }
    // Whether a connection is queued on the listener, not yet accepted; it
    // stays queued even after the program that made it has gone.
    bool waiting() const;

    // Accepts the next connection by the deadline (TCP_NODELAY) and keeps
    // it: its index, counted from 0, or -1 when none came or stop() was
    // called.
    int accept_one(std::chrono::milliseconds deadline = std::chrono::seconds(10));
    // The same, but the descriptor is the caller's to close.
    int accept_fd(std::chrono::milliseconds deadline = std::chrono::seconds(10));
    // Wakes a thread waiting in accept_one or accept_fd; every later call of
    // either gives -1 at once. Safe from any thread.
    void stop();
    bool stopped() const { return stopped_.load(); }

    // Connection k, as accept_one numbered it: its descriptor (-1 once
    // closed), the whole of bytes sent in one call, exactly n bytes or what
    // came by the deadline, bytes up to and including a newline, whether the
    // peer closes it by the deadline (what comes before the end is dropped),
    // and the peer's address as text.
    int fd(int k) const;
    bool send(int k, const std::string& bytes);
    std::string read(int k, std::size_t n, std::chrono::milliseconds deadline = std::chrono::seconds(15));
    std::string read_line(int k, std::chrono::milliseconds deadline = std::chrono::seconds(15));
    bool closed(int k, std::chrono::milliseconds deadline = std::chrono::seconds(5));
    void close_conn(int k);
    std::string peer_address(int k) const;

 private:
    int listen_fd_ = -1;
    int port_ = 0;
    int stop_pipe_[2] = {-1, -1};
    std::atomic<bool> stopped_{false};
    std::vector<int> conns_;
};

// A loopback port nobody listens on: bound, read back and let go, so a
// connection there is refused.
int closed_port();

}  // namespace testsupport
