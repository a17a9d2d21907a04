#include "connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "passaggio.h"
#include "protocol.h"
#include "world.h"

namespace {

// A send that cannot make progress for this long belongs to a client that
// has stopped reading; the connection is then treated as broken.
constexpr int SECONDI_INVIO = 10;

std::atomic<int32_t> prossimo_id{1};

}  // namespace

Connessione apri_connessione(int fd) {
    // The small replies go out at once instead of waiting for the peer's
    // delayed acknowledgement of the previous write.
    int uno = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
    timeval limite{SECONDI_INVIO, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limite, sizeof limite);
    Connessione c;
    c.conn = fd;
    c.id = prossimo_id.fetch_add(1);
    Pari pari;
    if (pari_di(fd, pari)) {
        c.indirizzo = pari.chiave;
        c.porta = pari.porta;
    }
    return c;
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

void togli_connessione(Connessione& c) {
    // Every record this connection added leaves the list: after a command of
    // no known kind it may have logged in again under another nickname.
    while (utente* u = getNode(c.id, Ut)) {
        // Inside the game loop the player's "O" is at its recorded cell. Once
        // the loop has ended that "O" is already gone, and the cell may hold
        // another player by now.
        if (c.in_gioco && c.partita == partita_corrente() && cella(u->x, u->y) == protocol::CELLA_GIOCATORE)
            imposta_cella(u->x, u->y, protocol::CELLA_LIBERA);
        Ut = EliminaScollegato(Ut, u->nick);
    }
    esce_dalla_partita(c);
}

void handlerpipe(Connessione& c) {
    Blocco lock(mymutex);
    togli_connessione(c);
}
