#include "canale.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace bot {

namespace {

using Orologio = std::chrono::steady_clock;

int millis_fino_a(Orologio::time_point scadenza) {
    auto resto = std::chrono::duration_cast<Millis>(scadenza - Orologio::now()).count();
    if (resto < 0) return 0;
    return resto > 60'000 ? 60'000 : static_cast<int>(resto);
}

int apri_socket(const std::string& host, int porta) {
    addrinfo suggerimenti{};
    suggerimenti.ai_family = AF_INET;
    suggerimenti.ai_socktype = SOCK_STREAM;
    addrinfo* elenco = nullptr;
    char servizio[16];
    snprintf(servizio, sizeof servizio, "%d", porta);
    if (getaddrinfo(host.c_str(), servizio, &suggerimenti, &elenco) != 0 || elenco == nullptr) return -1;
    int fd = socket(elenco->ai_family, elenco->ai_socktype | SOCK_CLOEXEC, elenco->ai_protocol);
    if (fd >= 0 && connect(fd, elenco->ai_addr, elenco->ai_addrlen) != 0) {
        close(fd);
        fd = -1;
    }
    freeaddrinfo(elenco);
    if (fd >= 0) {
        int uno = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
    }
    return fd;
}

}  // namespace

std::optional<Canale> Canale::connetti(const std::string& host, int porta, int fd_stop) {
    int fd = apri_socket(host, porta);
    if (fd < 0) return std::nullopt;
    return std::optional<Canale>(std::in_place, fd, fd_stop);
}

Canale::Canale(int fd, int fd_stop) : fd_(fd), fd_stop_(fd_stop) {}

Canale::Canale(Canale&& altro) noexcept
    : fd_(std::exchange(altro.fd_, -1)), fd_stop_(altro.fd_stop_), fermato_(altro.fermato_) {}

Canale::~Canale() {
    if (fd_ >= 0) close(fd_);
}

bool Canale::attendi(Orologio::time_point scadenza) {
    for (;;) {
        pollfd attese[2] = {{fd_, POLLIN, 0}, {fd_stop_, POLLIN, 0}};
        int n = poll(attese, fd_stop_ >= 0 ? 2 : 1, millis_fino_a(scadenza));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (fd_stop_ >= 0 && attese[1].revents != 0) {
            fermato_ = true;
            return false;
        }
        if (attese[0].revents != 0) return true;
        if (Orologio::now() >= scadenza) return false;
    }
}

bool Canale::invia(const void* dati, std::size_t n) {
    const char* p = static_cast<const char*>(dati);
    while (n > 0) {
        ssize_t scritti = send(fd_, p, n, MSG_NOSIGNAL);
        if (scritti < 0 && errno == EINTR) continue;
        if (scritti <= 0) return false;
        p += scritti;
        n -= static_cast<std::size_t>(scritti);
    }
    return true;
}

bool Canale::leggi(void* buf, std::size_t n, Millis limite) {
    auto scadenza = Orologio::now() + limite;
    char* p = static_cast<char*>(buf);
    while (n > 0) {
        if (!attendi(scadenza)) return false;
        ssize_t letti = recv(fd_, p, n, 0);
        if (letti < 0 && errno == EINTR) continue;
        if (letti <= 0) return false;
        p += letti;
        n -= static_cast<std::size_t>(letti);
    }
    return true;
}

bool Canale::leggi_riga(std::string& out, std::size_t max, Millis limite) {
    auto scadenza = Orologio::now() + limite;
    out.clear();
    while (out.size() < max) {
        char c;
        if (!leggi(&c, 1, std::chrono::duration_cast<Millis>(scadenza - Orologio::now()))) return false;
        out.push_back(c);
        if (c == '\n') return true;
    }
    return false;
}

char Canale::richiesta(char codice, const std::string& nick, const std::string& password, Millis limite) {
    std::string testo = codice + nick + ":" + password + "\n";
    char risposta = 0;
    if (!invia(testo.data(), testo.size()) || !leggi(&risposta, 1, limite)) return 0;
    return risposta;
}

char Canale::registra(const std::string& nick, const std::string& password, Millis limite) {
    return richiesta('a', nick, password, limite);
}

char Canale::login(const std::string& nick, const std::string& password, Millis limite) {
    return richiesta('b', nick, password, limite);
}

bool Canale::spawn(Punto& pos, Millis limite) {
    signed char b[3];
    if (!leggi(b, sizeof b, limite)) return false;
    pos = {b[0], b[1]};
    return nella_mappa(pos);
}

bool Canale::mossa(char tasto, Punto pos, Risposta& r, Millis limite) {
    char comando[3] = {tasto, static_cast<char>(pos.r), static_cast<char>(pos.c)};
    if (!invia(comando, sizeof comando)) return false;
    signed char b[3];
    if (!leggi(b, 1, limite)) return false;
    // A row is 0 to 19, so a first byte "v" or "f" can only be a notice.
    if (b[0] == 'v' || b[0] == 'f') {
        r.tipo = b[0] == 'v' ? Risposta::Tipo::Vittoria : Risposta::Tipo::Finita;
        return true;
    }
    if (!leggi(b + 1, 2, limite)) return false;
    r.tipo = Risposta::Tipo::Posizione;
    r.pos = {b[0], b[1]};
    r.codice = static_cast<char>(b[2]);
    r.testo.clear();
    if (r.codice == '+') return leggi_riga(r.testo, 200, limite);
    return true;
}

bool Canale::attendi_prossima(Millis limite) {
    auto scadenza = Orologio::now() + limite;
    for (;;) {
        char c;
        if (!leggi(&c, 1, std::chrono::duration_cast<Millis>(scadenza - Orologio::now()))) return false;
        if (c == 'y') return true;
    }
}

bool Canale::pausa(Millis durata) {
    if (fd_stop_ < 0) {
        usleep(static_cast<useconds_t>(durata.count() * 1000));
        return true;
    }
    pollfd attesa{fd_stop_, POLLIN, 0};
    auto scadenza = Orologio::now() + durata;
    for (;;) {
        int n = poll(&attesa, 1, millis_fino_a(scadenza));
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            fermato_ = true;
            return false;
        }
        if (Orologio::now() >= scadenza) return true;
    }
}

void Canale::esci_dal_gioco(Punto pos) {
    char comando[3] = {'c', static_cast<char>(pos.r), static_cast<char>(pos.c)};
    invia(comando, sizeof comando);
}

void Canale::uscita_anomala() {
    char l = 'l';
    invia(&l, 1);
}

}  // namespace bot
