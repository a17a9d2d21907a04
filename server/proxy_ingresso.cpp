/*
 * Settles which address a new connection is counted under when it may come through a proxy.
 * accogli_pari takes a PROXY header off the socket when the peer is in the trusted list, under one
 * deadline for the whole header, then hands the resulting address to the door. pari_gia_arrivato
 * answers the same question by peeking, without waiting or consuming anything.
 * registra_proxy_fuori_posto only logs a header that turns up where a request was expected.
 */
#include "proxy_ingresso.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "door.h"
#include "event_log.h"
#include "formati.h"
#include "indirizzo.h"
#include "proxy.h"
#include "proxy_fidati.h"

namespace {

using Orologio = std::chrono::steady_clock;

// Nessuna means that no header began, and the connection goes on under the socket's own address;
// the last three make accogli_pari refuse it.
enum class Arrivo { Nessuna, Accettata, Malformata, Troncata, InRitardo };

// Waits until fd has bytes to read or the deadline passes; false at the deadline.
bool attendi_byte(int fd, Orologio::time_point scadenza) {
    for (;;) {
        // Worked out again on each pass, so an interrupted poll does not lengthen the wait.
        // Rounding up turns a last 0.4 ms into 1 ms; rounding down would give 0 and end the wait
        // early.
        const auto resta = std::chrono::ceil<std::chrono::milliseconds>(scadenza - Orologio::now()).count();
        if (resta <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(resta));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return true;  // the read that follows finds the fault
    }
}

// Whether the first byte, once there, may start a header; false (no header)
// when nothing comes in time or the stream ends first.
bool comincia_intestazione(int fd, Orologio::time_point scadenza) {
    if (!attendi_byte(fd, scadenza)) return false;
    unsigned char primo = 0;
    ssize_t r;
    do {
        // Peeked, not read: when the byte starts no header it belongs to the client's own stream
        // and must still be there for the next reader.
        r = recv(fd, &primo, 1, MSG_PEEK);
    } while (r < 0 && errno == EINTR);
    return r == 1 && protocol::inizio_proxy(primo);
}

// Takes exactly the header off the socket: never a byte of what follows it.
Arrivo leggi_intestazione(int fd, Orologio::time_point scadenza, protocol::IntestazioneProxy& h) {
    unsigned char dati[protocol::LUNG_MAX_PROXY];
    std::size_t n = 0;
    for (;;) {
        const protocol::EsitoProxy e = protocol::analizza_proxy(dati, n, h);
        if (e == protocol::EsitoProxy::Completa) return Arrivo::Accettata;
        // A header needing more bytes than dati has left is refused before the read, which would
        // otherwise write past the buffer.
        if (e == protocol::EsitoProxy::Malformata || h.mancano > sizeof dati - n) return Arrivo::Malformata;
        if (!attendi_byte(fd, scadenza)) return Arrivo::InRitardo;
        // Asks for no more than the parser says is missing, so the client's first bytes stay in
        // the socket; a short read just goes round again with a larger n.
        const ssize_t r = read(fd, dati + n, h.mancano);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return Arrivo::Troncata;
        n += static_cast<std::size_t>(r);
    }
}

void registra_rifiuto(const Pari& proxy, const char* motivo) {
    char data[LUNG_DATA];
    DataNow(data);
    char riga[LUNG_TESTO_INDIRIZZO + LUNG_DATA + 128];
    snprintf(riga, sizeof riga, storico::PROXY_RIFIUTATA, proxy.testo, proxy.porta, motivo, data);
    stampaLog(fdlog, riga);
}

const char* motivo(Arrivo a) {
    switch (a) {
        case Arrivo::Malformata: return "malformata";
        case Arrivo::Troncata: return "troncata";
        case Arrivo::InRitardo: return "in ritardo";
        default: return "?";
    }
}

}  // namespace

bool accogli_pari(Connessione& c) {
    sockaddr_storage socket_pari{};
    socklen_t lung = sizeof socket_pari;
    if (getpeername(c.conn, reinterpret_cast<sockaddr*>(&socket_pari), &lung) != 0) return true;
    // A peer outside the list goes on at once: it is not made to wait for a first byte, and
    // nothing it sends is read here as a header.
    if (!proxy_fidati().contiene(socket_pari)) return true;
    const Pari proxy = descrivi_pari(socket_pari);
    const auto scadenza = Orologio::now() + std::chrono::seconds(SECONDI_INTESTAZIONE_PROXY);
    Arrivo a = Arrivo::Nessuna;
    protocol::IntestazioneProxy h;
    // A trusted proxy that sends nothing before the deadline leaves a at Nessuna, so it is not
    // refused.
    if (comincia_intestazione(c.conn, scadenza)) a = leggi_intestazione(c.conn, scadenza, h);
    if (a != Arrivo::Nessuna && a != Arrivo::Accettata) {
        registra_rifiuto(proxy, motivo(a));
        return false;
    }
    // A complete header may carry no address; the proxy's own then stands.
    const Pari pari = a == Arrivo::Accettata && h.con_indirizzo ? descrivi_pari(h.sorgente) : proxy;
    imposta_pari(c, pari);
    return porta_riconosci(c.conn, pari);
}

// Gives nullopt both when no bytes are there yet and when a header has begun but does not parse as
// complete. The bytes stay in the socket, so accogli_pari can still read the header afterwards.
std::optional<Pari> pari_gia_arrivato(int fd, const Pari& proxy) {
    unsigned char dati[protocol::LUNG_MAX_PROXY];
    ssize_t n;
    do {
        n = recv(fd, dati, sizeof dati, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return std::nullopt;
    if (!protocol::inizio_proxy(dati[0])) return proxy;
    protocol::IntestazioneProxy h;
    if (protocol::analizza_proxy(dati, static_cast<std::size_t>(n), h) != protocol::EsitoProxy::Completa)
        return std::nullopt;
    return h.con_indirizzo ? descrivi_pari(h.sorgente) : proxy;
}

void registra_proxy_fuori_posto(const Connessione& c, const char* richiesta, std::size_t n) {
    if (!protocol::firma_proxy(reinterpret_cast<const unsigned char*>(richiesta), n)) return;
    sockaddr_storage socket_pari{};
    socklen_t lung = sizeof socket_pari;
    if (getpeername(c.conn, reinterpret_cast<sockaddr*>(&socket_pari), &lung) != 0) return;
    // The reason depends on the sender: a trusted one put the header too late in the stream, any
    // other is not entitled to send one.
    registra_rifiuto(descrivi_pari(socket_pari), proxy_fidati().contiene(socket_pari)
                                                     ? "non all'inizio della connessione o in ritardo"
                                                     : "sorgente non fidata");
}
