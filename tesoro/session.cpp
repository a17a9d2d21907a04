#include "session.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tesoro {

namespace {

// More than the server ever sends between two requests (a users-info text).
constexpr std::size_t MAX_IN_ATTESA = 64 * 1024;

}  // namespace

Sessione::~Sessione() {
    if (fd_ >= 0) close(fd_);
}

void Sessione::sostituisci(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
    dati_.clear();
}

bool Sessione::invia(const void* dati, std::size_t n) {
    ssize_t scritti = 0;
    do {
        scritti = send(fd_, dati, n, MSG_NOSIGNAL);
    } while (scritti < 0 && errno == EINTR);
    return scritti >= 0;
}

bool Sessione::ricevi() {
    char blocco[4096];
    for (;;) {
        const ssize_t letti = recv(fd_, blocco, sizeof blocco, MSG_DONTWAIT);
        if (letti > 0) {
            // A server that floods us is not followed beyond a bound.
            if (dati_.size() + static_cast<std::size_t>(letti) > MAX_IN_ATTESA) return false;
            dati_.append(blocco, static_cast<std::size_t>(letti));
            continue;
        }
        if (letti == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

bool Sessione::nienteInArrivo() const {
    if (fd_ < 0) return true;
    struct pollfd p {
        fd_, POLLIN, 0
    };
    return poll(&p, 1, 0) == 0;
}

}  // namespace tesoro
