#include "protocol_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

int connect_to(int port, int rcvbuf, const std::string& from = "") {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket() failed");
    if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf));
    if (!from.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
            bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
            close(fd);
            throw std::runtime_error("cannot bind the client socket to " + from);
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        int e = errno;
        close(fd);
        throw std::runtime_error("connect to port " + std::to_string(port) + " failed: errno " +
                                 std::to_string(e));
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return fd;
}

}  // namespace

ProtocolClient::ProtocolClient(int port) : fd_(connect_to(port, 0)) {}

ProtocolClient::ProtocolClient(int port, int rcvbuf) : fd_(connect_to(port, rcvbuf)) {}

ProtocolClient::ProtocolClient(int port, const std::string& from) : fd_(connect_to(port, 0, from)) {}

ProtocolClient::~ProtocolClient() {
    if (fd_ >= 0) close(fd_);
}

bool ProtocolClient::send_raw(const std::string& bytes) {
    if (fd_ < 0) return false;
    ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    return n == static_cast<ssize_t>(bytes.size());
}

std::string ProtocolClient::read_some(size_t max, std::chrono::milliseconds deadline) {
    eof_ = false;
    timed_out_ = false;
    if (fd_ < 0 || max == 0) {
        eof_ = fd_ < 0;
        return "";
    }
    const auto until = Clock::now() + deadline;
    while (true) {
        pollfd p{fd_, POLLIN, 0};
        int r = poll(&p, 1, remaining_ms(until));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            timed_out_ = true;
            return "";
        }
        std::string buf(max, '\0');
        ssize_t n = recv(fd_, buf.data(), max, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            eof_ = true;
            return "";
        }
        buf.resize(static_cast<size_t>(n));
        return buf;
    }
}

std::string ProtocolClient::read_exact(size_t n, std::chrono::milliseconds deadline) {
    const auto until = Clock::now() + deadline;
    std::string got;
    while (got.size() < n) {
        auto ms = std::chrono::milliseconds(remaining_ms(until));
        std::string part = read_some(n - got.size(), ms);
        if (part.empty()) break;
        got += part;
    }
    return got;
}

std::string ProtocolClient::read_line(size_t max, std::chrono::milliseconds deadline) {
    const auto until = Clock::now() + deadline;
    std::string got;
    while (got.size() < max && (got.empty() || got.back() != '\n')) {
        std::string part = read_some(max - got.size(), std::chrono::milliseconds(remaining_ms(until)));
        if (part.empty()) break;
        got += part;
    }
    return got;
}

std::string ProtocolClient::read_until_quiet(std::chrono::milliseconds quiet,
                                             std::chrono::milliseconds deadline) {
    const auto until = Clock::now() + deadline;
    std::string got;
    while (true) {
        auto window = got.empty() ? std::chrono::milliseconds(remaining_ms(until))
                                  : std::min(quiet, std::chrono::milliseconds(remaining_ms(until)));
        std::string part = read_some(65536, window);
        if (part.empty()) break;
        got += part;
    }
    return got;
}

bool ProtocolClient::eof() const { return eof_; }
bool ProtocolClient::timed_out() const { return timed_out_; }

bool ProtocolClient::silent_for(std::chrono::milliseconds window) {
    if (fd_ < 0) return false;
    const auto until = Clock::now() + window;
    while (true) {
        pollfd p{fd_, POLLIN, 0};
        int r = poll(&p, 1, remaining_ms(until));
        if (r < 0 && errno == EINTR) continue;
        return r == 0;
    }
}

bool ProtocolClient::wait_closed(std::chrono::milliseconds deadline) {
    const auto until = Clock::now() + deadline;
    while (Clock::now() < until) {
        read_some(4096, std::chrono::milliseconds(remaining_ms(until)));
        if (eof_) return true;
        if (timed_out_) return false;
    }
    return false;
}

void ProtocolClient::reset() {
    if (fd_ < 0) return;
    linger l{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    close(fd_);
    fd_ = -1;
}

void ProtocolClient::close_write() {
    if (fd_ >= 0) shutdown(fd_, SHUT_WR);
}

int ProtocolClient::fd() const { return fd_; }

int ProtocolClient::local_port() const {
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
    return ntohs(addr.sin_port);
}

char ProtocolClient::registra(const std::string& nick, const std::string& pwd) {
    if (!send_raw("a" + nick + ":" + pwd + "\n")) return 0;
    std::string r = read_exact(1);
    return r.empty() ? 0 : r[0];
}

char ProtocolClient::login(const std::string& nick, const std::string& pwd) {
    if (!send_raw("b" + nick + ":" + pwd + "\n")) return 0;
    std::string r = read_exact(1);
    return r.empty() ? 0 : r[0];
}

ProtocolClient::Pos ProtocolClient::read_pos() {
    std::string r = read_exact(3);
    if (r.size() != 3) return Pos{-1, -1, 0, false};
    return Pos{static_cast<signed char>(r[0]), static_cast<signed char>(r[1]), r[2], true};
}

std::string ProtocolClient::move(char key, int r, int c) {
    if (!send_raw(command(key, r, c))) return "";
    std::string got = read_some(3);
    if (got.empty() || got[0] == 'v' || got[0] == 'f') return got;
    if (got.size() < 3) got += read_exact(3 - got.size());
    return got;
}

std::string ProtocolClient::users_info() {
    if (!send_raw("i")) return "";
    return read_until_quiet(std::chrono::milliseconds(150));
}

int32_t ProtocolClient::time_reply() {
    if (!send_raw("t")) return -1;
    std::string r = read_exact(4);
    if (r.size() != 4) return -1;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(r[static_cast<size_t>(i)]);
    return static_cast<int32_t>(v);
}

bool ProtocolClient::leave(int r, int c) { return send_raw(command('c', r, c)); }

std::string command(char key, int r, int c) {
    std::string cmd(3, '\0');
    cmd[0] = key;
    cmd[1] = static_cast<char>(static_cast<signed char>(r));
    cmd[2] = static_cast<char>(static_cast<signed char>(c));
    return cmd;
}

Answer decode_answer(const std::string& raw) {
    if (raw.size() == 1 && raw[0] == 'v') return Answer{Answer::Victory, -1, -1, 'v'};
    if (raw.size() == 1 && raw[0] == 'f') return Answer{Answer::MatchOver, -1, -1, 'f'};
    if (raw.size() != 3) return Answer{Answer::Nothing, -1, -1, 0};
    return Answer{Answer::Position, static_cast<signed char>(raw[0]), static_cast<signed char>(raw[1]), raw[2]};
}

std::string users_info_line(const std::string& nick, int r, int c, char score) {
    return "\033[1;34mGiocatore : \033[0m" + nick + "\033[1;34m Coordinate : \033[0m[" + std::to_string(r) +
           "][" + std::to_string(c) + "]\033[1;34m Indizi Trovati : \033[0m" + std::string(1, score) + "\n";
}

}  // namespace testsupport
