#include "feed_link.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "cliente_ssh.h"

namespace tesoro {

namespace {

// At most this much is read in one call, so that a feed that floods the
// client never keeps it from the keyboard and the game.
constexpr std::size_t MAX_LETTI_PER_CHIAMATA = 256 * 1024;

}  // namespace

bool CollegamentoFeed::apri(const sockaddr_storage& indirizzo, socklen_t lunghezza, Orologio::time_point ora) {
    chiudi();
    fd_ = socket(indirizzo.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    lettore_ = protocol::LettoreFeed{};
    frameVisto_ = false;
    finito_ = false;
    rifiutato_ = false;
    scadenza_ = ora + ATTESA_PRIMO_FRAME;
    const int r = connect(fd_, reinterpret_cast<const sockaddr*>(&indirizzo), lunghezza);
    if (r == 0) {
        connessione_ = false;
        if (!chiedi()) {
            chiudi();
            return false;
        }
        return true;
    }
    if (errno != EINPROGRESS) {
        chiudi();
        return false;
    }
    connessione_ = true;
    return true;
}

void CollegamentoFeed::chiudi() {
    // The server closed first (it is stopping, or died): a reset in answer
    // leaves nothing of this connection on its side, so that a server
    // started again at once can take its port back.
    if (fd_ >= 0 && finito_) {
        const linger subito{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &subito, sizeof subito);
    }
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    connessione_ = false;
}

short CollegamentoFeed::eventi() const { return connessione_ ? POLLOUT : POLLIN; }

bool CollegamentoFeed::connesso(Orologio::time_point) {
    struct pollfd p {
        fd_, POLLOUT, 0
    };
    if (poll(&p, 1, 0) != 1) return true;  // still connecting
    int errore = 0;
    socklen_t n = sizeof errore;
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &errore, &n) != 0 || errore != 0) return false;
    connessione_ = false;
    return chiedi();
}

bool CollegamentoFeed::chiedi() {
    // Behind the SSH door the request goes after the header that names the
    // player, in one send: a fresh socket takes the few bytes whole.
    bool ok = false;
    const std::string richiesta = intestazioneSsh(ok) + protocol::OSSERVA;
    const ssize_t n = send(fd_, richiesta.data(), richiesta.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return ok && n == static_cast<ssize_t>(richiesta.size());
}

CollegamentoFeed::Esito CollegamentoFeed::leggi() {
    bool nuovo = false;
    char blocco[8192];
    std::size_t letti = 0;
    while (letti < MAX_LETTI_PER_CHIAMATA) {
        const ssize_t n = recv(fd_, blocco, sizeof blocco, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            // The frames read before the end still count; the end is told next time.
            finito_ = true;
            break;
        }
        letti += static_cast<std::size_t>(n);
        lettore_.aggiungi(blocco, static_cast<std::size_t>(n));
        for (;;) {
            const auto e = lettore_.prossimo();
            if (e == protocol::LettoreFeed::Esito::Niente) break;
            if (e == protocol::LettoreFeed::Esito::Frame) {
                nuovo = true;
                continue;
            }
            rifiutato_ = e == protocol::LettoreFeed::Esito::Rifiutato;
            return Esito::Perso;  // turned away, or no feed at all
        }
    }
    if (nuovo) frameVisto_ = true;
    if (nuovo) return Esito::Frame;
    return finito_ ? Esito::Perso : Esito::Niente;
}

CollegamentoFeed::Esito CollegamentoFeed::servi(Orologio::time_point ora) {
    if (fd_ < 0) return Esito::Niente;
    if (finito_) return Esito::Perso;
    if (connessione_ && !connesso(ora)) return Esito::Perso;
    // Covers the connect and the first frame together: opened at second 10, it expires at 13. Once
    // a frame has been seen, silence no longer ends the feed here.
    if (!frameVisto_ && ora >= scadenza_) return Esito::Perso;
    if (connessione_) return Esito::Niente;
    return leggi();
}

}  // namespace tesoro
