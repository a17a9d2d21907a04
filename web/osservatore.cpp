#include "osservatore.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace web {

namespace {

// Closes a descriptor when it goes out of scope.
struct Descrittore {
    int fd;
    ~Descrittore() {
        if (fd >= 0) close(fd);
    }
};

// "chiave <64 hex digits>\n" from the key file, or "" when it holds none.
std::string riga_chiave(const std::string& percorso) {
    if (percorso.empty()) return "";
    Descrittore f{open(percorso.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
    if (f.fd < 0) return "";
    char buf[80];
    ssize_t n = read(f.fd, buf, sizeof buf);
    if (n < 64) return "";
    for (int i = 0; i < 64; ++i)
        if (std::isxdigit(static_cast<unsigned char>(buf[i])) == 0) return "";
    if (n > 64 && buf[64] != '\n') return "";
    return "chiave " + std::string(buf, 64) + "\n";
}

// The printable ASCII of a text from the server, at most 80 bytes, for the
// terminal.
std::string stampabile(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (out.size() >= 80) break;
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return out;
}

// The server has closed the feed (it is stopping, or has died): a reset in
// answer leaves nothing of this connection on its side, so a server started
// again at once can take its port back.
void chiudi_con_reset(int& fd) {
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd);
    fd = -1;
}

}  // namespace

std::string chiave_accanto(const std::string& log) {
    if (log.empty()) return "";
    const std::size_t barra = log.rfind('/');
    return (barra == std::string::npos ? std::string() : log.substr(0, barra + 1)) + "osservatore.chiave";
}

Osservatore::Osservatore(protocol::Destinazione dove, Vetrina& vetrina, AttesePerdita attese)
    : dove_(std::move(dove)), vetrina_(vetrina), attese_(attese) {}

void Osservatore::avvia() {
    filo_.avvia([this] { ciclo(); });
}

void Osservatore::ciclo() {
    auto attesa = attese_.prima_attesa;
    for (;;) {
        bool vista = sessione();
        if (fermato()) return;
        vetrina_.feed_perso();
        // A connection that worked starts the waits again from the shortest.
        if (vista) attesa = attese_.prima_attesa;
        attendi(attesa);
        if (fermato()) return;
        attesa = std::min(attesa * 2, attese_.massima_attesa);
    }
}

bool Osservatore::fermato() const {
    return protocol::attendi_leggibile(filo_.segnale(), protocol::Orologio::now(), -1) == protocol::Esito::Fatto;
}

void Osservatore::attendi(std::chrono::milliseconds quanto) {
    protocol::attendi_leggibile(filo_.segnale(), protocol::Orologio::now() + quanto, -1);
}

bool Osservatore::sessione() {
    Descrittore conn{protocol::connetti(dove_)};
    if (conn.fd < 0) return false;
    // The request and the key go in one write, as one request of the front desk.
    const std::string richiesta = std::string(1, protocol::OSSERVA) + riga_chiave(chiave_);
    if (!protocol::invia_tutto(conn.fd, richiesta.data(), richiesta.size())) return false;
    protocol::LettoreFeed lettore;
    bool visto = false;
    char buf[16384];
    for (;;) {
        std::size_t letti = 0;
        auto scadenza = protocol::Orologio::now() + attese_.silenzio;
        auto esito = protocol::leggi_qualcosa(conn.fd, buf, sizeof buf, letti, scadenza, filo_.segnale());
        if (esito == protocol::Esito::Chiusa) chiudi_con_reset(conn.fd);
        if (esito != protocol::Esito::Fatto) return visto;
        lettore.aggiungi(buf, letti);
        for (auto e = lettore.prossimo(); e != protocol::LettoreFeed::Esito::Niente; e = lettore.prossimo()) {
            if (e == protocol::LettoreFeed::Esito::Frame) {
                vetrina_.nuovo_frame(lettore.ultima());
                visto = true;
            } else if (e == protocol::LettoreFeed::Esito::Rifiutato) {
                fprintf(stderr, "tesoro-web: il server %s:%d rifiuta il feed (%s)\n", stampabile(dove_.host).c_str(),
                        dove_.porta, stampabile(lettore.motivo()).c_str());
                return visto;
            } else if (e == protocol::LettoreFeed::Esito::Estraneo) {
                fprintf(stderr, "tesoro-web: %s:%d non risponde con un feed di tesoro\n",
                        stampabile(dove_.host).c_str(), dove_.porta);
                return visto;
            }
        }
    }
}

}  // namespace web
