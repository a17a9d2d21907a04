#include "partite_link.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cliente_ssh.h"
#include "partite.h"

namespace tesoro {

namespace {

// At most this much is read in one call, so that a long recording coming
// fast never keeps the client from the keyboard and the screen.
constexpr std::size_t MAX_LETTI_PER_CHIAMATA = 1024 * 1024;

}  // namespace

bool RichiestaPartite::apri(const sockaddr_storage& indirizzo, socklen_t lunghezza, std::string richiesta,
                            Orologio::time_point ora) {
    chiudi();
    risposta_.clear();
    perche_.clear();
    // Behind the SSH door the request goes after the header that names the
    // player, in one send: a fresh socket takes the few bytes whole.
    bool ok = false;
    richiesta_ = intestazioneSsh(ok) + richiesta;
    if (!ok) return false;
    const bool elenco = !richiesta.empty() && richiesta[0] == protocol::ELENCO_PARTITE;
    scadenza_ = ora + (elenco ? ATTESA_ELENCO : ATTESA_REGISTRAZIONE);
    massimo_ = elenco ? protocol::MAX_BYTE_ELENCO : MAX_BYTE_RISPOSTA;
    fd_ = socket(indirizzo.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    const int r = connect(fd_, reinterpret_cast<const sockaddr*>(&indirizzo), lunghezza);
    connessione_ = r != 0;
    if (r != 0 && errno != EINPROGRESS) {
        chiudi();
        return false;
    }
    if (r == 0 && !connesso()) {
        chiudi();
        return false;
    }
    return true;
}

void RichiestaPartite::chiudi() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    connessione_ = false;
}

short RichiestaPartite::eventi() const { return connessione_ ? POLLOUT : POLLIN; }

// The connect has ended: the request goes out, or the connect failed.
bool RichiestaPartite::connesso() {
    int errore = 0;
    socklen_t n = sizeof errore;
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &errore, &n) != 0 || errore != 0) return false;
    connessione_ = false;
    const ssize_t inviati = send(fd_, richiesta_.data(), richiesta_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return inviati == static_cast<ssize_t>(richiesta_.size());
}

RichiestaPartite::Esito RichiestaPartite::leggi() {
    char blocco[65536];
    std::size_t letti = 0;
    while (letti < MAX_LETTI_PER_CHIAMATA) {
        const ssize_t n = recv(fd_, blocco, sizeof blocco, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Esito::Niente;
        if (n == 0) {
            chiudi();
            return Esito::Fatta;
        }
        if (n < 0) {
            perche_ = std::strerror(errno);
            chiudi();
            return Esito::Persa;
        }
        if (risposta_.size() + static_cast<std::size_t>(n) > massimo_) {
            perche_ = "risposta troppo grande";
            chiudi();
            return Esito::Persa;
        }
        risposta_.append(blocco, static_cast<std::size_t>(n));
        letti += static_cast<std::size_t>(n);
    }
    return Esito::Niente;
}

RichiestaPartite::Esito RichiestaPartite::servi(Orologio::time_point ora) {
    if (fd_ < 0) return Esito::Niente;
    if (ora >= scadenza_) {
        perche_ = "il server non risponde";
        chiudi();
        return Esito::Persa;
    }
    if (connessione_) {
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, 0) != 1) return Esito::Niente;  // still connecting
        if (!connesso()) {
            perche_ = "il server non si raggiunge";
            chiudi();
            return Esito::Persa;
        }
        return Esito::Niente;
    }
    return leggi();
}

}  // namespace tesoro
