#include "channel.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace protocol {

namespace {

// Resolves host:porta to an IPv4 address; false when it does not resolve.
bool risolvi(const std::string& host, int porta, sockaddr_in& out) {
    out = {};
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<std::uint16_t>(porta));
    if (inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1) return true;
    addrinfo suggerimenti{};
    suggerimenti.ai_family = AF_INET;
    suggerimenti.ai_socktype = SOCK_STREAM;
    addrinfo* elenco = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &suggerimenti, &elenco) != 0 || elenco == nullptr) return false;
    out.sin_addr = reinterpret_cast<const sockaddr_in*>(elenco->ai_addr)->sin_addr;
    freeaddrinfo(elenco);
    return true;
}

bool lega_a(int fd, const std::string& da) {
    sockaddr_in locale{};
    locale.sin_family = AF_INET;
    return inet_pton(AF_INET, da.c_str(), &locale.sin_addr) == 1 &&
           bind(fd, reinterpret_cast<sockaddr*>(&locale), sizeof locale) == 0;
}

}  // namespace

int millis_fino_a(Orologio::time_point scadenza) {
    auto resto = std::chrono::duration_cast<Millis>(scadenza - Orologio::now()).count();
    if (resto < 0) return 0;
    return resto > 60'000 ? 60'000 : static_cast<int>(resto);
}

int connetti(const Destinazione& dove) {
    sockaddr_in indirizzo{};
    if (!risolvi(dove.host, dove.porta, indirizzo)) {
        errno = EHOSTUNREACH;
        return -1;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (dove.rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &dove.rcvbuf, sizeof dove.rcvbuf);
    if ((!dove.da.empty() && !lega_a(fd, dove.da)) ||
        connect(fd, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo) != 0) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    int uno = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
    return fd;
}

bool invia_tutto(int fd, const void* dati, std::size_t n) {
    const char* p = static_cast<const char*>(dati);
    while (n > 0) {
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
        if (fd_stop >= 0 && attese[1].revents != 0) return Esito::Fermata;
        if (attese[0].revents != 0) return Esito::Fatto;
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
        if (e != Esito::Fatto) return e;
        letti += parte;
    }
    return Esito::Fatto;
}

std::string richiesta_sportello(char codice, const std::string& nick, const std::string& password) {
    return codice + nick + ":" + password + "\n";
}

std::array<char, LUNG_COMANDO> comando(char tasto, int riga, int colonna) {
    return {tasto, static_cast<char>(static_cast<signed char>(riga)),
            static_cast<char>(static_cast<signed char>(colonna))};
}

std::int32_t decodifica_tempo(const char* b) {
    std::uint32_t v = 0;
    for (int i = static_cast<int>(LUNG_TEMPO) - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[i]);
    return static_cast<std::int32_t>(v);
}

}  // namespace protocol
