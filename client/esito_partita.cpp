#include "esito_partita.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

using Orologio = OsservaEsito::Orologio;

// The last wait after the game's connection has something to read: the
// outcome was told before the next-match signal was sent.
constexpr std::chrono::milliseconds ULTIMA_ATTESA{500};

// At most this much is read in one go, and at most the second bound in all:
// a feed that floods the client never keeps it from its game.
constexpr std::size_t MAX_PER_LETTURA = 64 * 1024;
constexpr std::size_t MAX_IN_TUTTO = 16 * 1024 * 1024;

int millisRimasti(Orologio::time_point scadenza) {
    const auto resto = std::chrono::duration_cast<std::chrono::milliseconds>(scadenza - Orologio::now()).count();
    return resto < 0 ? 0 : static_cast<int>(resto);
}

// Waits for events on fd until the deadline; false once it has passed.
bool attendiEvento(int fd, short eventi, Orologio::time_point scadenza) {
    for (;;) {
        pollfd p{fd, eventi, 0};
        const int r = poll(&p, 1, millisRimasti(scadenza));
        if (r > 0) return true;
        if (r == 0 || errno != EINTR) return false;
    }
}

// A non-blocking connection to the address of the game's server, with the
// request that opens a feed sent on it; -1 when that fails in time.
int apriFeed(int sock, Orologio::time_point scadenza) {
    sockaddr_storage indirizzo{};
    socklen_t lunghezza = sizeof indirizzo;
    if (getpeername(sock, reinterpret_cast<sockaddr*>(&indirizzo), &lunghezza) != 0) return -1;
    const int fd = socket(indirizzo.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const bool subito = connect(fd, reinterpret_cast<const sockaddr*>(&indirizzo), lunghezza) == 0;
    int errore = 0;
    socklen_t n = sizeof errore;
    const bool collegato = subito || (errno == EINPROGRESS && attendiEvento(fd, POLLOUT, scadenza) &&
                                      getsockopt(fd, SOL_SOCKET, SO_ERROR, &errore, &n) == 0 && errore == 0);
    const char richiesta = protocol::OSSERVA;
    if (!collegato || send(fd, &richiesta, 1, MSG_NOSIGNAL) != 1) {
        close(fd);
        return -1;
    }
    return fd;
}

// The outcome of the match that has just ended, when the frame tells it: the
// frame's own match once it is over, or the one before a new match.
std::optional<protocol::EsitoFeed> esitoDi(const protocol::Istantanea& s) {
    if (!s.esito) return std::nullopt;
    const bool finita = s.stato == protocol::StatoPartita::Finita && s.esito->partita == s.partita;
    const bool dopo = s.stato == protocol::StatoPartita::InCorso && s.esito->partita == s.partita - 1;
    if (finita || dopo) return s.esito;
    return std::nullopt;
}

}  // namespace

OsservaEsito::OsservaEsito(int sock, std::chrono::milliseconds attesa)
    : fd_(apriFeed(sock, Orologio::now() + attesa)) {}

OsservaEsito::~OsservaEsito() { chiudi(); }

void OsservaEsito::chiudi() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

std::optional<protocol::EsitoFeed> OsservaEsito::leggi() {
    char blocco[4096];
    for (std::size_t questa_volta = 0; questa_volta < MAX_PER_LETTURA;) {
        const ssize_t letti = recv(fd_, blocco, sizeof blocco, MSG_DONTWAIT);
        if (letti < 0 && errno == EINTR) continue;
        if (letti < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
        if (letti <= 0 || letti_ + static_cast<std::size_t>(letti) > MAX_IN_TUTTO) {
            chiudi();
            return std::nullopt;
        }
        questa_volta += static_cast<std::size_t>(letti);
        letti_ += static_cast<std::size_t>(letti);
        lettore_.aggiungi(blocco, static_cast<std::size_t>(letti));
        for (auto e = lettore_.prossimo(); e != protocol::LettoreFeed::Esito::Niente; e = lettore_.prossimo()) {
            if (e != protocol::LettoreFeed::Esito::Frame) {
                chiudi();
                return std::nullopt;
            }
            if (auto esito = esitoDi(lettore_.ultima())) return esito;
        }
    }
    return std::nullopt;
}

std::optional<protocol::EsitoFeed> OsservaEsito::attendi(Orologio::time_point scadenza) {
    while (fd_ >= 0 && attendiEvento(fd_, POLLIN, scadenza)) {
        if (auto esito = leggi()) return esito;
    }
    return std::nullopt;
}

std::optional<protocol::EsitoFeed> OsservaEsito::attendiFinoAlSegnale(int sock, Orologio::time_point almeno) {
    if (auto esito = attendi(almeno)) return esito;
    while (fd_ >= 0) {
        pollfd attese[2] = {{fd_, POLLIN, 0}, {sock, POLLIN, 0}};
        if (poll(attese, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (attese[1].revents != 0) return attendi(Orologio::now() + ULTIMA_ATTESA);
        if (auto esito = leggi()) return esito;
    }
    return std::nullopt;
}

std::string rigaEsito(const protocol::EsitoFeed& esito, bool vinto) {
    const std::string indizi = std::to_string(esito.indizi) + (esito.indizi == 1 ? " indizio" : " indizi");
    switch (esito.modo) {
        case protocol::Modo::Tesoro:
            if (vinto) return "Hai trovato il tesoro!\n";
            return "Ha vinto " + esito.vincitore + ": ha trovato il tesoro.\n";
        case protocol::Modo::Tempo:
            if (vinto) return "Tempo scaduto: hai vinto con " + indizi + ", il punteggio più alto.\n";
            return "Tempo scaduto: nessuno ha trovato il tesoro, ha vinto " + esito.vincitore + " con " + indizi +
                   ".\n";
        case protocol::Modo::Nessuno: break;
    }
    return "Tempo scaduto: nessuno ha trovato il tesoro e nessuno ha vinto.\n";
}
