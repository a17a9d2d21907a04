#include "collegamento.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace carico {

using Orologio = std::chrono::steady_clock;

int connetti(int porta, const std::string& da) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (!da.empty()) {
        sockaddr_in locale{};
        locale.sin_family = AF_INET;
        if (inet_pton(AF_INET, da.c_str(), &locale.sin_addr) != 1 ||
            bind(fd, reinterpret_cast<sockaddr*>(&locale), sizeof locale) != 0) {
            close(fd);
            return -1;
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(porta));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    int uno = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
    return fd;
}

bool invia_tutto(int fd, const void* dati, std::size_t n) {
    const char* p = static_cast<const char*>(dati);
    while (n > 0) {
        ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

bool leggi_esatti(int fd, void* buf, std::size_t n, Millis limite) {
    auto scadenza = Orologio::now() + limite;
    char* p = static_cast<char*>(buf);
    while (n > 0) {
        auto resto = std::chrono::duration_cast<Millis>(scadenza - Orologio::now()).count();
        if (resto <= 0) return false;
        pollfd attesa{fd, POLLIN, 0};
        int e = poll(&attesa, 1, static_cast<int>(resto));
        if (e < 0 && errno == EINTR) continue;
        if (e <= 0) return false;
        ssize_t k = recv(fd, p, n, 0);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

char richiedi_login(int fd, const std::string& nick, const std::string& password, Millis limite) {
    std::string testo = "b" + nick + ":" + password + "\n";
    char r = 0;
    if (!invia_tutto(fd, testo.data(), testo.size()) || !leggi_esatti(fd, &r, 1, limite)) return 0;
    return r;
}

Giocatore entra(int porta, const std::string& nick, const std::string& password, Millis limite) {
    Giocatore g;
    int fd = connetti(porta);
    if (fd < 0) return g;
    signed char spawn[3];
    if (richiedi_login(fd, nick, password, limite) != 'y' || !leggi_esatti(fd, spawn, 3, limite)) {
        close(fd);
        return g;
    }
    g.fd = fd;
    g.r = spawn[0];
    g.c = spawn[1];
    return g;
}

void alza_limite_descrittori() {
    rlimit l{};
    if (getrlimit(RLIMIT_NOFILE, &l) == 0 && l.rlim_cur < l.rlim_max) {
        l.rlim_cur = l.rlim_max;
        setrlimit(RLIMIT_NOFILE, &l);
    }
}

}  // namespace carico
