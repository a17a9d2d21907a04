/*
 * Gives a test thread the server side of real TCP connections, with poll doing the waiting. A
 * method that takes a deadline turns it into one end time at entry, so repeated waits and partial
 * reads share that budget. The constructor makes the listener and a pipe; accept_fd watches both,
 * so a byte from stop() ends a wait in another thread. accept_one stores the descriptor in conns_,
 * and the index it returns is what the methods for reading, sending and closing take. Closing
 * leaves -1 in the slot, so indices do not shift. conns_ has no lock: calls that use it from
 * several threads need ordering by the caller.
 */
#include "scripted_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// The loopback address of the family with port, and its length.
socklen_t loopback(int family, int port, sockaddr_storage& s) {
    // Cleared as a whole, so that fields not set below, such as the IPv6 flow label and scope, are
    // 0.
    s = {};
    if (family == AF_INET6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&s);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        a->sin6_port = htons(static_cast<uint16_t>(port));
        return sizeof *a;
    }
    auto* a = reinterpret_cast<sockaddr_in*>(&s);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a->sin_port = htons(static_cast<uint16_t>(port));
    return sizeof *a;
}

int port_of(const sockaddr_storage& s) {
    return ntohs(s.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&s)->sin6_port
                                         : reinterpret_cast<const sockaddr_in*>(&s)->sin_port);
}

// A socket of the family bound to the loopback port (0: a free one), and
// listening when asked; -1 when it cannot be.
int bound_socket(int family, int port, bool listening, int& bound_port) {
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_storage s{};
    socklen_t len = loopback(family, port, s);
    // getsockname overwrites s with the address really bound: with port 0 the kernel picks the
    // number only at bind.
    if (bind(fd, reinterpret_cast<sockaddr*>(&s), len) != 0 || (listening && listen(fd, 16) != 0) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&s), &len) != 0) {
        close(fd);
        return -1;
    }
    bound_port = port_of(s);
    return fd;
}

// The milliseconds left until end, never below 0.
int left_ms(Clock::time_point end) {
    // The clamp matters because poll takes a negative timeout as "wait for ever". The cast cuts
    // fractions: 0.9 ms left gives 0.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

ScriptedServer::ScriptedServer(int port, int family) {
    const auto end = Clock::now() + std::chrono::seconds(5);
    listen_fd_ = bound_socket(family, port, true, port_);
    // Only a fixed port is tried again; with port 0 a failure throws at once.
    while (listen_fd_ < 0 && port != 0 && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        listen_fd_ = bound_socket(family, port, true, port_);
    }
    if (listen_fd_ < 0) throw std::runtime_error("scripted server: no listening socket");
    if (pipe2(stop_pipe_, O_CLOEXEC) != 0) {
        // A constructor that throws gets no destructor call, so the listener is closed by hand.
        close(listen_fd_);
        throw std::runtime_error("scripted server: no stop pipe");
    }
}

ScriptedServer::~ScriptedServer() {
    for (int c : conns_) {
        if (c >= 0) close(c);
    }
    close(listen_fd_);
    close(stop_pipe_[0]);
    close(stop_pipe_[1]);
}

bool ScriptedServer::waiting() const {
    pollfd p{listen_fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

int ScriptedServer::accept_fd(std::chrono::milliseconds deadline) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    const auto end = Clock::now() + deadline;
    while (!stopped()) {
        const int n = poll(p, 2, left_ms(end));
        if (n == 0 || (n < 0 && errno != EINTR)) return -1;
        // After a signal the loop polls again with the time left; after a byte in the pipe it
        // comes round to find stopped() true.
        if (n < 0 || (p[1].revents & POLLIN) != 0) continue;
        const int c = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;  // the client that made it has gone already
        const int one = 1;
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return c;
    }
    return -1;
}

int ScriptedServer::accept_one(std::chrono::milliseconds deadline) {
    const int c = accept_fd(deadline);
    if (c < 0) return -1;
    conns_.push_back(c);
    return static_cast<int>(conns_.size()) - 1;
}

void ScriptedServer::stop() {
    // Set before the byte is written, so a thread woken by the pipe already sees the flag.
    stopped_ = true;
    const char b = 1;
    if (write(stop_pipe_[1], &b, 1) < 0) {
        // The pipe is never read: once one byte is in it every wait wakes.
    }
}

// at() throws for an index never given out, including the -1 of a failed accept_one, which the
// cast turns into a huge number.
int ScriptedServer::fd(int k) const { return conns_.at(static_cast<std::size_t>(k)); }

bool ScriptedServer::send(int k, const std::string& bytes) {
    // With MSG_NOSIGNAL a peer that has gone gives false instead of a SIGPIPE that would end the
    // test.
    return ::send(fd(k), bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::string ScriptedServer::read(int k, std::size_t n, std::chrono::milliseconds deadline) {
    std::string got;
    const auto end = Clock::now() + deadline;
    while (got.size() < n) {
        pollfd p{fd(k), POLLIN, 0};
        if (poll(&p, 1, left_ms(end)) != 1) break;
        char buf[1024];
        // Asks for no more than is still wanted, so later bytes stay in the socket: for n = 1500
        // the first call asks for 1024, and if it gets them the next asks for 476.
        const ssize_t r = ::recv(p.fd, buf, std::min(sizeof buf, n - got.size()), 0);
        if (r <= 0) break;
        got.append(buf, static_cast<std::size_t>(r));
    }
    return got;
}

std::string ScriptedServer::read_line(int k, std::chrono::milliseconds deadline) {
    std::string got;
    const auto end = Clock::now() + deadline;
    while (got.empty() || got.back() != '\n') {
        // One byte at a time, so nothing after the newline is consumed.
        const std::string b = read(k, 1, std::chrono::milliseconds(left_ms(end)));
        if (b.empty()) break;
        got += b;
    }
    return got;
}

bool ScriptedServer::closed(int k, std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    for (;;) {
        pollfd p{fd(k), POLLIN, 0};
        if (poll(&p, 1, left_ms(end)) != 1) return false;
        char buf[256];
        // 0 is an orderly close and a negative result an error such as a reset; both count as
        // closed.
        if (::recv(p.fd, buf, sizeof buf, 0) <= 0) return true;
    }
}

void ScriptedServer::close_conn(int k) {
    int& c = conns_.at(static_cast<std::size_t>(k));
    if (c >= 0) close(c);
    // Marks the slot, so that neither a second call nor the destructor closes a number the system
    // may have reused.
    c = -1;
}

std::string ScriptedServer::peer_address(int k) const {
    sockaddr_storage s{};
    socklen_t len = sizeof s;
    if (getpeername(fd(k), reinterpret_cast<sockaddr*>(&s), &len) != 0) return "";
    char text[INET6_ADDRSTRLEN] = {};
    const void* addr = s.ss_family == AF_INET6
                           ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&s)->sin6_addr)
                           : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&s)->sin_addr);
    return inet_ntop(s.ss_family, addr, text, sizeof text) != nullptr ? text : "";
}

int closed_port() {
    int port = 0;
    // Never listening, the socket has had no connection, so closing it leaves nothing in
    // TIME_WAIT.
    const int fd = bound_socket(AF_INET, 0, false, port);
    if (fd < 0) throw std::runtime_error("no free loopback port");
    close(fd);
    return port;
}

}  // namespace testsupport
