/*
 * Drives one connection attempt at a time as a small state machine advanced by repeated calls to
 * servi. With no descriptor it waits for the next due time, then starts a connect; with one it
 * polls for the outcome without waiting. Failures close the socket and schedule a later attempt,
 * while success hands the socket to the caller and resets the backoff.
 */
#include "riconnessione.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "cliente_ssh.h"

namespace tesoro {

void Riconnessione::ferma() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    prossimo_ = {};
    pausa_ = PRIMA_PAUSA_RICONNESSIONE;
    rifiutata_ = false;
}

void Riconnessione::fallito(Orologio::time_point ora, int errore) {
    rifiutata_ = errore == ECONNREFUSED;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    // The pause is used before it is doubled, so successive failures wait 200, 400, 800, then 1000
    // ms.
    prossimo_ = ora + pausa_;
    pausa_ = std::min(pausa_ * 2, MASSIMA_PAUSA_RICONNESSIONE);
}

// The connection has opened: it goes back to blocking writes, as the
// session's first one, and behind the SSH door it names the player first.
int Riconnessione::aperto(Orologio::time_point ora) {
    const int flag = fcntl(fd_, F_GETFL);
    if (flag >= 0) fcntl(fd_, F_SETFL, flag & ~O_NONBLOCK);
    if (!presentaCliente(fd_)) {
        fallito(ora, errno);
        return -1;
    }
    const int fd = fd_;
    // Ownership passes to the caller here; otherwise a later ferma would close the live
    // connection.
    fd_ = -1;
    prossimo_ = {};
    pausa_ = PRIMA_PAUSA_RICONNESSIONE;
    return fd;
}

int Riconnessione::servi(const sockaddr_storage& indirizzo, socklen_t lunghezza, Orologio::time_point ora) {
    if (fd_ < 0) {
        // A default prossimo_ is the clock's epoch, so the first attempt starts at once.
        if (ora < prossimo_) return -1;
        fd_ = socket(indirizzo.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            fallito(ora, errno);
            return -1;
        }
        if (connect(fd_, reinterpret_cast<const sockaddr*>(&indirizzo), lunghezza) == 0) return aperto(ora);
        if (errno != EINPROGRESS) {
            fallito(ora, errno);
            return -1;
        }
        scadenza_ = ora + ATTESA_CONNECT;
        return -1;
    }
    struct pollfd p {
        fd_, POLLOUT, 0
    };
    if (poll(&p, 1, 0) != 1) {
        if (ora >= scadenza_) fallito(ora, ETIMEDOUT);
        return -1;
    }
    int errore = 0;
    socklen_t n = sizeof errore;
    // A socket also becomes writable when its connect fails, so SO_ERROR tells the two apart.
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &errore, &n) != 0 || errore != 0) {
        fallito(ora, errore);
        return -1;
    }
    return aperto(ora);
}

Orologio::time_point Riconnessione::prossimaSveglia(Orologio::time_point ora) const {
    if (fd_ >= 0) return std::max(ora, scadenza_);
    return std::max(ora, prossimo_);
}

}  // namespace tesoro
