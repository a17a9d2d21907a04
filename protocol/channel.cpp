/*
 * Blocking TCP helpers built in layers on one wait. connetti yields a socket, invia_tutto writes
 * to it, and leggi_esatti repeats leggi_qualcosa, which waits in attendi_leggibile before its
 * recv. The deadline is a point in time passed down unchanged, so retries and partial reads share
 * it and never extend it. invia_tutto takes no deadline and blocks for as long as send does.
 */
#include "channel.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "resolver.h"

namespace protocol {

namespace {

// Binds the socket to the local address da, which must be of its family.
bool lega_a(int fd, int famiglia, const std::string& da) {
    sockaddr_storage locale{};
    socklen_t lung = 0;
    if (famiglia == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&locale);
        a->sin_family = AF_INET;
        lung = sizeof *a;
        if (inet_pton(AF_INET, da.c_str(), &a->sin_addr) != 1) lung = 0;
    } else if (famiglia == AF_INET6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&locale);
        a->sin6_family = AF_INET6;
        lung = sizeof *a;
        if (inet_pton(AF_INET6, da.c_str(), &a->sin6_addr) != 1) lung = 0;
    }
    // A zero length marks both an unknown family and an address text that inet_pton refused, such
    // as "::1" on an IPv4 socket.
    if (lung == 0) {
        errno = EAFNOSUPPORT;
        return false;
    }
    return bind(fd, reinterpret_cast<sockaddr*>(&locale), lung) == 0;
}

}  // namespace

int millis_fino_a(Orologio::time_point scadenza) {
    // The cast drops fractions, so under a millisecond left gives 0. Ninety seconds left gives
    // 60000, and the caller's loop then waits again for the rest.
    auto resto = std::chrono::duration_cast<Millis>(scadenza - Orologio::now()).count();
    if (resto < 0) return 0;
    return resto > 60'000 ? 60'000 : static_cast<int>(resto);
}

int connetti(const Destinazione& dove) {
    // Checked before the cast to 16 bits below, which would turn 65537 into port 1.
    if (dove.porta < 0 || dove.porta > 65535) {
        errno = EINVAL;
        return -1;
    }
    auto prepara = [&dove](int fd, int famiglia) {
        // The buffer size has to be set before the connection, because TCP agrees on window
        // scaling in its handshake. A failure here is ignored, while a failed bind makes prepara
        // return false.
        if (dove.rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &dove.rcvbuf, sizeof dove.rcvbuf);
        return dove.da.empty() || lega_a(fd, famiglia, dove.da);
    };
    const Collegamento c = collega(dove.host.c_str(), static_cast<std::uint16_t>(dove.porta), prepara);
    if (c.fd < 0) {
        errno = c.errore;
        return -1;
    }
    int uno = 1;
    setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
    return c.fd;
}

bool invia_tutto(int fd, const void* dati, std::size_t n) {
    const char* p = static_cast<const char*>(dati);
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the process.
        ssize_t scritti = send(fd, p, n, MSG_NOSIGNAL);
        if (scritti < 0 && errno == EINTR) continue;
        if (scritti <= 0) return false;
        p += scritti;
        n -= static_cast<std::size_t>(scritti);
    }
    return true;
}

Esito attendi_leggibile(int fd, Orologio::time_point scadenza, int fd_stop) {
    for (;;) {
        pollfd attese[2] = {{fd, POLLIN, 0}, {fd_stop, POLLIN, 0}};
        int n = poll(attese, fd_stop >= 0 ? 2 : 1, millis_fino_a(scadenza));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Esito::Guasto;
        // The stop descriptor is looked at first, so it wins when both are ready.
        if (fd_stop >= 0 && attese[1].revents != 0) return Esito::Fermata;
        // Any event counts, hang-up and error included: the recv that follows finds out which it
        // was.
        if (attese[0].revents != 0) return Esito::Fatto;
        // The clock is read after the poll, so a deadline already past still gets one look at the
        // descriptor. It also tells a real expiry from the one-minute cap of millis_fino_a.
        if (Orologio::now() >= scadenza) return Esito::Scaduta;
    }
}

Esito leggi_qualcosa(int fd, void* buf, std::size_t max, std::size_t& letti, Orologio::time_point scadenza,
                     int fd_stop) {
    letti = 0;
    for (;;) {
        Esito e = attendi_leggibile(fd, scadenza, fd_stop);
        if (e != Esito::Fatto) return e;
        ssize_t k = recv(fd, buf, max, 0);
        if (k < 0 && errno == EINTR) continue;
        // Zero bytes is the peer's orderly close, but recv also returns 0 when asked for none, so
        // max must be positive.
        if (k <= 0) return Esito::Chiusa;
        letti = static_cast<std::size_t>(k);
        return Esito::Fatto;
    }
}

Esito leggi_esatti(int fd, void* buf, std::size_t n, std::size_t& letti, Orologio::time_point scadenza, int fd_stop) {
    char* p = static_cast<char*>(buf);
    letti = 0;
    while (letti < n) {
        std::size_t parte = 0;
        Esito e = leggi_qualcosa(fd, p + letti, n - letti, parte, scadenza, fd_stop);
        // On an early end letti keeps the count of the bytes already placed in buf.
        if (e != Esito::Fatto) return e;
        letti += parte;
    }
    return Esito::Fatto;
}

}  // namespace protocol
