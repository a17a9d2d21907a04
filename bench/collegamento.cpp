#include "collegamento.h"

#include <sys/resource.h>
#include <unistd.h>

#include "channel.h"
#include "messaggi.h"
#include "protocol.h"

namespace carico {

int connetti(int porta, const std::string& da) {
    protocol::Destinazione dove;
    dove.porta = porta;
    dove.da = da;
    return protocol::connetti(dove);
}

bool invia_tutto(int fd, const void* dati, std::size_t n) { return protocol::invia_tutto(fd, dati, n); }

bool leggi_esatti(int fd, void* buf, std::size_t n, Millis limite) {
    std::size_t letti = 0;
    // The limit becomes one absolute deadline, so an answer arriving in pieces does not get fresh
    // time for each piece.
    return protocol::leggi_esatti(fd, buf, n, letti, protocol::Orologio::now() + limite) == protocol::Esito::Fatto;
}

char richiedi_login(int fd, const std::string& nick, const std::string& password, Millis limite) {
    std::string testo = protocol::richiesta_sportello(protocol::LOGIN, nick, password);
    char r = 0;
    if (!invia_tutto(fd, testo.data(), testo.size()) || !leggi_esatti(fd, &r, protocol::LUNG_RISPOSTA, limite))
        return 0;
    return r;
}

ConnessioneInGioco entra(int porta, const std::string& nick, const std::string& password, Millis limite) {
    ConnessioneInGioco g;
    int fd = connetti(porta);
    if (fd < 0) return g;
    char spawn[protocol::LUNG_POSIZIONE];
    if (richiedi_login(fd, nick, password, limite) != protocol::RISPOSTA_SI ||
        !leggi_esatti(fd, spawn, sizeof spawn, limite)) {
        close(fd);
        return g;
    }
    const auto p = protocol::leggi_posizione(spawn, sizeof spawn);
    g.fd = fd;
    g.r = p ? p->riga : -1;
    g.c = p ? p->colonna : -1;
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
