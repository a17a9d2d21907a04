/*
 * Carries a bot's side of the game protocol over one socket, which the object owns and closes.
 * Requests are built and answers decoded by the protocol library; here they are sent, and read
 * back in the exact lengths the protocol gives. The reads go through leggi, which turns a limit
 * into a deadline and remembers a stop, so after a failure fermato() tells a stop from the other
 * causes. The stream has no resynchronisation: each answer must be read whole before the next
 * command.
 */
#include "canale.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "messaggi.h"
#include "protocol.h"

namespace bot {

using protocol::Esito;
using protocol::Orologio;

std::optional<Canale> Canale::connetti(const std::string& host, int porta, int fd_stop) {
    protocol::Destinazione dove;
    dove.host = host;
    dove.porta = porta;
    int fd = protocol::connetti(dove);
    if (fd < 0) return std::nullopt;
    return std::optional<Canale>(std::in_place, fd, fd_stop);
}

Canale::Canale(int fd, int fd_stop) : fd_(fd), fd_stop_(fd_stop) {}

// The source is left with -1, so its destructor does not close the socket that now belongs to the
// new object.
Canale::Canale(Canale&& altro) noexcept
    : fd_(std::exchange(altro.fd_, -1)), fd_stop_(altro.fd_stop_), fermato_(altro.fermato_) {}

Canale::~Canale() {
    if (fd_ >= 0) close(fd_);
}

bool Canale::invia(const void* dati, std::size_t n) { return protocol::invia_tutto(fd_, dati, n); }

// On failure the bytes already read are gone from the stream and their count is not reported, so
// the exchange cannot be taken up again.
bool Canale::leggi(void* buf, std::size_t n, Millis limite) {
    std::size_t letti = 0;
    Esito e = protocol::leggi_esatti(fd_, buf, n, letti, Orologio::now() + limite, fd_stop_);
    if (e == Esito::Fermata) fermato_ = true;
    return e == Esito::Fatto;
}

bool Canale::leggi_riga(std::string& out, std::size_t max, Millis limite) {
    // One deadline for the whole line: each byte gets only the time that remains. Reading one byte
    // at a time leaves what follows the newline in the socket.
    auto scadenza = Orologio::now() + limite;
    out.clear();
    while (out.size() < max) {
        char c;
        if (!leggi(&c, 1, std::chrono::duration_cast<Millis>(scadenza - Orologio::now()))) return false;
        out.push_back(c);
        if (c == '\n') return true;
    }
    // max bytes have come without a newline; out holds them, but the line counts as failed.
    return false;
}

char Canale::richiesta(char codice, const std::string& nick, const std::string& password, Millis limite) {
    std::string testo = protocol::richiesta_sportello(codice, nick, password);
    char risposta = 0;
    if (!invia(testo.data(), testo.size()) || !leggi(&risposta, protocol::LUNG_RISPOSTA, limite)) return 0;
    return risposta;
}

char Canale::registra(const std::string& nick, const std::string& password, Millis limite) {
    return richiesta(protocol::REGISTRAZIONE, nick, password, limite);
}

char Canale::login(const std::string& nick, const std::string& password, Millis limite) {
    return richiesta(protocol::LOGIN, nick, password, limite);
}

bool Canale::spawn(Punto& pos, Millis limite) {
    char b[protocol::LUNG_POSIZIONE];
    if (!leggi(b, sizeof b, limite)) return false;
    const auto p = protocol::leggi_posizione(b, sizeof b);
    if (!p) return false;
    // pos is written even when the cell lies outside the map and the result is false.
    pos = {p->riga, p->colonna};
    return p->nella_mappa();
}

// True means that the answer was read whole, not that the bot moved. After a notice only r.tipo is
// set; the other fields keep their old values. The limit starts anew at each read, so a position
// with its clue can take up to three times limite.
bool Canale::mossa(char tasto, Punto pos, Risposta& r, Millis limite) {
    auto cmd = protocol::comando(tasto, pos.r, pos.c);
    if (!invia(cmd.data(), cmd.size())) return false;
    char b[protocol::LUNG_POSIZIONE];
    if (!leggi(b, 1, limite)) return false;
    // A row is never a notice byte, so a first byte "v" or "f" can only be a notice.
    protocol::RispostaMossa risposta = protocol::leggi_risposta_mossa(b, 1);
    if (risposta.tipo == protocol::TipoRisposta::Incompleta) {
        // The first byte stays in b[0] and the rest goes after it, so the whole position can be
        // decoded again from the start.
        if (!leggi(b + 1, sizeof b - 1, limite)) return false;
        risposta = protocol::leggi_risposta_mossa(b, sizeof b);
    }
    if (risposta.tipo != protocol::TipoRisposta::Posizione) {
        r.tipo = risposta.tipo == protocol::TipoRisposta::Vittoria ? Risposta::Tipo::Vittoria : Risposta::Tipo::Finita;
        return true;
    }
    r.tipo = Risposta::Tipo::Posizione;
    r.pos = {risposta.pos.riga, risposta.pos.colonna};
    r.codice = risposta.pos.cella;
    r.testo.clear();
    if (r.codice == protocol::CELLA_INDIZIO_LEGGIBILE) return leggi_riga(r.testo, protocol::LUNG_INDIZIO, limite);
    return true;
}

// Bytes other than the signal are thrown away, and they do not extend the deadline.
bool Canale::attendi_prossima(Millis limite) {
    auto scadenza = Orologio::now() + limite;
    for (;;) {
        char c;
        if (!leggi(&c, 1, std::chrono::duration_cast<Millis>(scadenza - Orologio::now()))) return false;
        if (c == protocol::PROSSIMA_PARTITA) return true;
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
        int n = poll(&attesa, 1, protocol::millis_fino_a(scadenza));
        // A signal only interrupts the wait: the time left is computed again from the same
        // deadline.
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            fermato_ = true;
            return false;
        }
        if (Orologio::now() >= scadenza) return true;
    }
}

void Canale::esci_dal_gioco(Punto pos) {
    auto cmd = protocol::comando(protocol::ESCI_DAL_GIOCO, pos.r, pos.c);
    invia(cmd.data(), cmd.size());
}

void Canale::uscita_anomala() {
    char l = protocol::USCITA_ANOMALA;
    invia(&l, 1);
}

}  // namespace bot
