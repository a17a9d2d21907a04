/*
 * Sends game requests over one TCP connection and reads the answers under deadlines. The reading
 * methods rest on read_some, which makes one bounded read and records in eof_ and timed_out_ why
 * it came back empty; read_exact, read_line and read_until_quiet repeat it and differ in when they
 * stop. The protocol helpers send a request and choose the reader that fits its answer, so an
 * answer left unread is taken by the next call. The byte layouts come from the protocol functions,
 * while decode_answer turns a move's raw bytes into a value that tests can compare.
 */
#include "protocol_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "channel.h"
#include "messaggi.h"
#include "protocol.h"

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as no limit at all. Fractions are cut, so
// 0.7 ms left gives 0.
int remaining_ms(Clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Gives an open descriptor that the caller must close, or throws. With a local address given, any
// failure but a refused connection is reported as a failure to bind that address.
int connect_to(int port, int rcvbuf, const std::string& from = "", const std::string& host = "127.0.0.1") {
    protocol::Destinazione where;
    where.host = host;
    where.porta = port;
    where.rcvbuf = rcvbuf;
    where.da = from;
    int fd = protocol::connetti(where);
    if (fd < 0) {
        // Kept at once, since building the message could change errno.
        int e = errno;
        if (!from.empty() && e != ECONNREFUSED) throw std::runtime_error("cannot bind the client socket to " + from);
        throw std::runtime_error("connect to port " + std::to_string(port) + " failed: errno " + std::to_string(e));
    }
    return fd;
}

}  // namespace

// Binds ::1 with port 0, so no fixed port is needed and nothing is connected; the bind fails when
// the address is not there.
bool ipv6_loopback() {
    int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

ProtocolClient::ProtocolClient(int port) : fd_(connect_to(port, 0)) {}

ProtocolClient::ProtocolClient(int port, int rcvbuf) : fd_(connect_to(port, rcvbuf)) {}

ProtocolClient::ProtocolClient(int port, const std::string& from) : fd_(connect_to(port, 0, from)) {}

ProtocolClient::ProtocolClient(const std::string& host, int port, const std::string& from)
    : fd_(connect_to(port, 0, from, host)) {}

ProtocolClient::~ProtocolClient() {
    if (fd_ >= 0) close(fd_);
}

bool ProtocolClient::send_raw(const std::string& bytes) {
    if (fd_ < 0) return false;
    return protocol::invia_tutto(fd_, bytes.data(), bytes.size());
}

// Both flags are cleared first, so they describe the latest read only. Asking for 0 bytes gives ""
// with neither flag set; a client already closed by reset() reports EOF.
std::string ProtocolClient::read_some(size_t max, std::chrono::milliseconds deadline) {
    eof_ = false;
    timed_out_ = false;
    if (fd_ < 0 || max == 0) {
        eof_ = fd_ < 0;
        return "";
    }
    std::string buf(max, '\0');
    std::size_t got = 0;
    protocol::Esito e = protocol::leggi_qualcosa(fd_, buf.data(), max, got, Clock::now() + deadline);
    if (e == protocol::Esito::Fatto) {
        buf.resize(got);
        return buf;
    }
    // Every outcome other than data or a close counts as a timeout.
    if (e == protocol::Esito::Chiusa) eof_ = true;
    else timed_out_ = true;
    return "";
}

// One deadline covers all the reads: with 5 s in all and a first part after 2 s, the rest has 3 s.
// Only the missing bytes are asked for, so the start of the next message stays in the socket.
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

// Only the last byte received is checked for the newline, so bytes that arrive behind it in the
// same read are kept and reading goes on.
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

std::string ProtocolClient::read_until_quiet(std::chrono::milliseconds quiet, std::chrono::milliseconds deadline) {
    const auto until = Clock::now() + deadline;
    std::string got;
    while (true) {
        // The first bytes may take the whole deadline. After them each piece opens a new quiet
        // window, cut to what is left of the deadline.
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

// Polls without reading, so whatever came is still there for the next read. A close by the peer
// also makes the socket readable and gives false, as does a client already closed.
bool ProtocolClient::silent_for(std::chrono::milliseconds window) {
    if (fd_ < 0) return false;
    const auto until = Clock::now() + window;
    while (true) {
        pollfd p{fd_, POLLIN, 0};
        int r = poll(&p, 1, remaining_ms(until));
        // An interrupted poll says nothing about the socket; it is repeated with the time that
        // remains.
        if (r < 0 && errno == EINTR) continue;
        return r == 0;
    }
}

bool ProtocolClient::wait_closed(std::chrono::milliseconds deadline) {
    const auto until = Clock::now() + deadline;
    while (Clock::now() < until) {
        // The bytes are dropped, and only the flags this read sets are looked at.
        read_some(4096, std::chrono::milliseconds(remaining_ms(until)));
        if (eof_) return true;
        if (timed_out_) return false;
    }
    return false;
}

void ProtocolClient::reset() {
    if (fd_ < 0) return;
    // Linger on with 0 seconds makes close drop unsent data and send a reset instead of the usual
    // orderly end.
    linger l{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    close(fd_);
    // Keeps the destructor from closing the number again, which could by then belong to another
    // socket.
    fd_ = -1;
}

void ProtocolClient::close_write() {
    // Only the sending side ends; the descriptor stays open and answers can still be read.
    if (fd_ >= 0) shutdown(fd_, SHUT_WR);
}

int ProtocolClient::fd() const { return fd_; }

int ProtocolClient::local_port() const {
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
    return ntohs(addr.sin_port);
}

char ProtocolClient::registra(const std::string& nick, const std::string& pwd, std::chrono::milliseconds deadline) {
    if (!send_raw(protocol::richiesta_sportello(protocol::REGISTRAZIONE, nick, pwd))) return 0;
    std::string r = read_exact(protocol::LUNG_RISPOSTA, deadline);
    // Gives the first byte of the reply as it came; 0 covers a failed send, a timeout and a close
    // alike.
    return r.empty() ? '\0' : r[0];
}

char ProtocolClient::login(const std::string& nick, const std::string& pwd, std::chrono::milliseconds deadline) {
    if (!send_raw(protocol::richiesta_sportello(protocol::LOGIN, nick, pwd))) return 0;
    std::string r = read_exact(protocol::LUNG_RISPOSTA, deadline);
    return r.empty() ? '\0' : r[0];
}

ProtocolClient::Pos ProtocolClient::read_pos(std::chrono::milliseconds deadline) {
    std::string r = read_exact(protocol::LUNG_POSIZIONE, deadline);
    const auto p = protocol::leggi_posizione(r.data(), r.size());
    if (!p) return Pos{-1, -1, 0, false};
    return Pos{p->riga, p->colonna, p->cella, true};
}

// The first byte decides how much to wait for. A notice is returned at once, with anything that
// came in the same read, so that decode_answer can reject the surplus; a position that came in
// pieces is completed.
std::string ProtocolClient::move(char key, int r, int c) {
    if (!send_raw(command(key, r, c))) return "";
    std::string got = read_some(protocol::LUNG_POSIZIONE);
    if (got.empty() || protocol::e_avviso(got[0])) return got;
    if (got.size() < protocol::LUNG_POSIZIONE) got += read_exact(protocol::LUNG_POSIZIONE - got.size());
    return got;
}

std::string ProtocolClient::users_info() {
    if (!send_raw(std::string(1, protocol::INFO_UTENTI))) return "";
    // The end of the list is told by 150 ms of silence, so each answered call lasts at least that
    // long.
    return read_until_quiet(std::chrono::milliseconds(150));
}

int32_t ProtocolClient::time_reply() {
    if (!send_raw(std::string(1, protocol::TEMPO))) return -1;
    std::string r = read_exact(protocol::LUNG_TEMPO);
    return protocol::leggi_tempo(r.data(), r.size()).value_or(-1);
}

bool ProtocolClient::leave(int r, int c) { return send_raw(command(protocol::ESCI_DAL_GIOCO, r, c)); }

std::string command(char key, int r, int c) {
    auto cmd = protocol::comando(key, r, c);
    // Built with an explicit length, so a zero byte, such as row 0, does not cut the command
    // short.
    return std::string(cmd.data(), cmd.size());
}

// Only a whole answer and nothing more: the tests check that one read gets
// exactly one message.
Answer decode_answer(const std::string& raw) {
    const protocol::RispostaMossa r = protocol::leggi_risposta_mossa(raw.data(), raw.size());
    // The length the parser found must equal the bytes received: a notice of 1 byte in a raw
    // string of 2 gives Nothing.
    if (r.lunghezza == 0 || r.lunghezza != raw.size()) return Answer{Answer::Nothing, -1, -1, 0};
    switch (r.tipo) {
        case protocol::TipoRisposta::Vittoria: return Answer{Answer::Victory, -1, -1, protocol::VITTORIA};
        case protocol::TipoRisposta::Finita: return Answer{Answer::MatchOver, -1, -1, protocol::PARTITA_FINITA};
        case protocol::TipoRisposta::Posizione: return Answer{Answer::Position, r.pos.riga, r.pos.colonna, r.pos.cella};
        case protocol::TipoRisposta::Incompleta: break;
    }
    return Answer{Answer::Nothing, -1, -1, 0};
}

// The colour codes are part of the text, so a comparison with the server's answer is byte for
// byte. The score is passed as a character, '4' and not 4.
std::string users_info_line(const std::string& nick, int r, int c, char score) {
    return "\033[1;34mGiocatore : \033[0m" + nick + "\033[1;34m Coordinate : \033[0m[" + std::to_string(r) + "][" +
           std::to_string(c) + "]\033[1;34m Indizi Trovati : \033[0m" + std::string(1, score) + "\n";
}

}  // namespace testsupport
