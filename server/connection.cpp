#include "connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "event_log.h"
#include "formati.h"
#include "protocol.h"
#include "world.h"

namespace {

// A send that cannot make progress for this long belongs to a client that
// has stopped reading; the connection is then treated as broken.
constexpr int SECONDI_INVIO = 10;

std::atomic<int32_t> prossimo_id{1};

// A peer whose network has vanished (a laptop closed, a Wi-Fi lost, a NAT
// that forgot the flow) sends nothing, not even a reset, so a read would
// wait for ever and keep the player's nickname. After half this bound of
// silence the kernel probes the peer; when probes, or data sent, go
// unacknowledged until the bound, the connection fails and its reads end.
// A peer that is silent but reachable answers the probes and is left alone.
constexpr int SECONDI_PARI_SCOMPARSO = 120;

// The bound in force: TESORO_DEAD_PEER_S may only shorten it (tests do), to
// a whole number of seconds from 2 up.
int secondi_pari_scomparso() {
    static const int secondi = [] {
        const char* testo = std::getenv("TESORO_DEAD_PEER_S");
        if (testo == nullptr) return SECONDI_PARI_SCOMPARSO;
        char* fine = nullptr;
        errno = 0;
        const long v = std::strtol(testo, &fine, 10);
        if (errno != 0 || fine == testo || *fine != '\0' || v < 2 || v > SECONDI_PARI_SCOMPARSO)
            return SECONDI_PARI_SCOMPARSO;
        return static_cast<int>(v);
    }();
    return secondi;
}

void sorveglia_pari(int fd) {
    constexpr int SONDE = 4;
    const int limite = secondi_pari_scomparso();
    const int silenzio = limite / 2;
    const int intervallo = std::max(1, (limite - silenzio) / SONDE);
    const unsigned int ms = static_cast<unsigned int>(limite) * 1000U;
    int uno = 1;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &uno, sizeof uno);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &silenzio, sizeof silenzio);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervallo, sizeof intervallo);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &SONDE, sizeof SONDE);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &ms, sizeof ms);
}

}  // namespace

Connessione apri_connessione(int fd) {
    // The small replies go out at once instead of waiting for the peer's
    // delayed acknowledgement of the previous write.
    int uno = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
    timeval limite{SECONDI_INVIO, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limite, sizeof limite);
    sorveglia_pari(fd);
    Connessione c;
    c.conn = fd;
    c.id = prossimo_id.fetch_add(1);
    Pari pari;
    if (pari_di(fd, pari)) imposta_pari(c, pari);
    return c;
}

void imposta_pari(Connessione& c, const Pari& pari) {
    c.indirizzo = pari.chiave;
    c.porta = pari.porta;
    snprintf(c.testo_indirizzo, sizeof c.testo_indirizzo, "%s", pari.testo);
}

void registra_connessione(const Connessione& c) {
    char riga[LUNG_TESTO_INDIRIZZO + 64];
    snprintf(riga, sizeof riga, storico::NUOVA_CONNESSIONE, c.testo_indirizzo, c.porta);
    stampaLog(fdlog, riga);
}

bool invia(Connessione& c, const void* mess, std::size_t nbytes) {
    if (c.persa) return false;
    if (!send_socket(c.conn, mess, static_cast<int>(nbytes))) c.persa = true;
    return !c.persa;
}

ssize_t ricevi(Connessione& c, void* buf, std::size_t n) {
    if (c.persa) return -1;
    ssize_t letti;
    do {
        letti = read(c.conn, buf, n);
    } while (letti < 0 && errno == EINTR);
    if (letti <= 0) c.persa = true;
    return letti;
}

bool connessione_chiusa(const Connessione& c) {
    if (c.persa) return true;
    pollfd p{c.conn, POLLRDHUP, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}
