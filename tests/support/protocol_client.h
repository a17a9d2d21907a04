// A blocking TCP client that speaks the game's protocol, for tests.
// Every read has a deadline, so a silent or stuck server can never hang a test.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace testsupport {

// Whether this machine has the IPv6 loopback address ::1 (a socket can be
// bound to it); tests over IPv6 skip, with the reason, when it has not.
bool ipv6_loopback();

class ProtocolClient {
 public:
    explicit ProtocolClient(int port);  // connects to 127.0.0.1:port (throws on failure), TCP_NODELAY
    // Same, with a receive buffer of rcvbuf bytes set before connecting (a client
    // that reads slowly or never fills up quickly).
    ProtocolClient(int port, int rcvbuf);
    // Same, from the local address from (such as "127.0.0.2"): the socket is
    // bound to it before connecting, so the server sees another peer address.
    ProtocolClient(int port, const std::string& from);
    // Same, to host (a name or an address of either family, such as "::1"),
    // from the local address from when it is not empty.
    ProtocolClient(const std::string& host, int port, const std::string& from = "");
    ~ProtocolClient();  // closes

    ProtocolClient(const ProtocolClient&) = delete;
    ProtocolClient& operator=(const ProtocolClient&) = delete;

    bool send_raw(const std::string& bytes);  // one write
    // One read of at most max bytes, waiting up to deadline; returns "" on EOF or timeout
    // (timed_out()/eof() tell which). A reset from the peer counts as EOF.
    std::string read_some(size_t max, std::chrono::milliseconds deadline = std::chrono::seconds(5));
    // Reads exactly n bytes (several reads if needed) or returns what arrived by the deadline.
    std::string read_exact(size_t n, std::chrono::milliseconds deadline = std::chrono::seconds(5));
    // Reads until the text ends with "\n" (at most max bytes) or the deadline passes.
    std::string read_line(size_t max, std::chrono::milliseconds deadline = std::chrono::seconds(5));
    // Reads everything that arrives until nothing more comes for quiet (or the deadline).
    std::string read_until_quiet(std::chrono::milliseconds quiet,
                                 std::chrono::milliseconds deadline = std::chrono::seconds(5));
    bool eof() const;
    bool timed_out() const;
    // True when nothing at all arrives within the window (nothing is consumed).
    bool silent_for(std::chrono::milliseconds window);
    // Waits until the server closes the connection (EOF or reset), discarding any bytes.
    bool wait_closed(std::chrono::milliseconds deadline = std::chrono::seconds(5));
    void reset();        // SO_LINGER 0 + close: the peer sees a reset
    void close_write();  // shutdown(SHUT_WR)
    int fd() const;
    int local_port() const;  // this side's port, as the server sees it

    // Protocol helpers: register/login send "a"/"b" + nick ":" + pwd "\n" and read the 1-byte reply.
    // They return 0 when no reply came within the deadline.
    char registra(const std::string& nick, const std::string& pwd,
                  std::chrono::milliseconds deadline = std::chrono::seconds(5));
    // On 'y' the caller reads the spawn.
    char login(const std::string& nick, const std::string& pwd,
               std::chrono::milliseconds deadline = std::chrono::seconds(5));
    struct Pos {
        int r, c;
        char code;
        bool ok;
    };
    // Reads the 3-byte spawn/position reply.
    Pos read_pos(std::chrono::milliseconds deadline = std::chrono::seconds(5));
    // Sends a move [key, r, c] and returns the raw answer bytes (3, or 1 for "v"/"f").
    std::string move(char key, int r, int c);
    // Sends the users-info request and returns the text (read until it stops coming).
    std::string users_info();
    // Sends the time request and returns the seconds, or -1 when no 4-byte reply came.
    int32_t time_reply();
    // Sends the leave command [c, r, c]; no answer is expected.
    bool leave(int r, int c);

 private:
    int fd_ = -1;
    bool eof_ = false;
    bool timed_out_ = false;
};

// The game answer of a move, decoded.
struct Answer {
    enum Kind { Position, Victory, MatchOver, Nothing } kind;
    int r, c;
    char code;
};
Answer decode_answer(const std::string& raw);

// Builds a 3-byte command from a key and two bytes (any values, forged ones included).
std::string command(char key, int r, int c);

// The exact users-info line of one player.
std::string users_info_line(const std::string& nick, int r, int c, char score);

}  // namespace testsupport
