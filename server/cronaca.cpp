/*
 * Turns the world state into the content of a feed frame in two steps. copia_partita reads the
 * shared state under mymutex and does little more than copy; istantanea_da then works from that
 * copy alone, so escaping names and building the frame hold nobody up. The match state decides
 * what goes out: the map is copied, and later translated cell by cell, only when the match is
 * over.
 */
#include "cronaca.h"

#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "event_log.h"
#include "partita.h"
#include "ritorno.h"

namespace {

// Clue digits pass through unchanged, and a code not listed here shows as a free cell.
char cella_feed(char codice) {
    switch (codice) {
        case protocol::CELLA_OSTACOLO: return protocol::FEED_OSTACOLO;
        case protocol::CELLA_TESORO: return protocol::FEED_TESORO;
        case protocol::CELLA_GIOCATORE: return protocol::FEED_GIOCATORE;
        case '0':
        case '1':
        case '2':
        case '3': return codice;
        default: return protocol::FEED_LIBERA;
    }
}

std::string per_log(const std::string& nick) {
    char testo[LOG_MAX_SCRITTI + 8];
    testo_per_log(testo, sizeof testo, nick.c_str());
    return testo;
}

}  // namespace

void copia_partita(CopiaPartita& c) {
    c.partita = static_cast<long>(partita_corrente());
    c.secondi = tempoGioco;
    // Match number 0 is tested first, so nonvittoria has no say before there is a match.
    if (c.partita == 0) c.stato = protocol::StatoPartita::Attesa;
    else if (nonvittoria != 0) c.stato = protocol::StatoPartita::Finita;
    else c.stato = protocol::StatoPartita::InCorso;
    // Only the count is reset: entries past quanti keep old players' data, so readers must stop at
    // quanti.
    c.quanti = 0;
    for (const utente* u = Ut; u != nullptr; u = u->next) {
        if (!u->in_campo) continue;
        if (c.quanti == c.giocatori.size()) c.giocatori.emplace_back();
        CopiaPartita::Giocatore& g = c.giocatori[c.quanti++];
        // The length is bounded by the array, in case a nickname fills it with no terminator.
        g.nick.assign(u->nick, strnlen(u->nick, sizeof u->nick));
        g.riga = u->x;
        g.colonna = u->y;
        // The score is a digit character: '2' gives 2. A character below '0' gives a negative
        // number, which istantanea_da raises to 0.
        g.indizi = u->punteggio[0] - '0';
        g.assente = u->assente ? secondi_di_grazia(u) : -1;
    }
    const EsitoPartita& esito = ultimo_esito();
    c.ha_esito = esito.presente;
    if (c.ha_esito) {
        c.esito.partita = static_cast<long>(esito.partita);
        c.esito.modo = esito.modo;
        c.esito.vincitore.assign(esito.nick, strnlen(esito.nick, sizeof esito.nick));
        c.esito.indizi = esito.indizi;
    }
    // In other states the buffer keeps an older map, so check stato before reading it.
    if (c.stato == protocol::StatoPartita::Finita) std::memcpy(c.mappa, mappa, sizeof c.mappa);
}

namespace {

// This run's identity on the feed: 16 hex digits drawn once, or the start
// time and process id when no random bytes can be had.
const std::string& avvio_corrente() {
    static const std::string avvio = [] {
        unsigned char byte[8] = {};
        char testo[2 * sizeof byte + 1];
        // GRND_NONBLOCK makes the call fail rather than wait when the random pool is not ready; a
        // short read also takes the fallback.
        if (getrandom(byte, sizeof byte, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof byte)) {
            for (std::size_t i = 0; i < sizeof byte; ++i) std::snprintf(testo + 2 * i, 3, "%02x", byte[i]);
        } else {
            std::snprintf(testo, sizeof testo, "%lx%x", static_cast<long>(std::time(nullptr)),
                          static_cast<unsigned>(getpid()));
        }
        return std::string(testo);
    }();
    return avvio;
}

}  // namespace

protocol::Istantanea istantanea_da(const CopiaPartita& c) {
    protocol::Istantanea s;
    s.avvio = avvio_corrente();
    s.partita = c.partita;
    s.secondi = c.secondi;
    s.stato = c.stato;
    s.giocatori.reserve(c.quanti);
    for (std::size_t i = 0; i < c.quanti && i < c.giocatori.size(); ++i) {
        const CopiaPartita::Giocatore& g = c.giocatori[i];
        // Players off the map are dropped, so the frame may list fewer than quanti.
        if (!protocol::dentro_mappa(g.riga, g.colonna)) continue;
        s.giocatori.push_back({per_log(g.nick), g.riga, g.colonna, g.indizi < 0 ? 0 : g.indizi, g.assente});
    }
    if (c.ha_esito) {
        s.esito = c.esito;
        if (c.esito.modo != protocol::Modo::Nessuno) s.esito->vincitore = per_log(c.esito.vincitore);
    }
    if (c.stato == protocol::StatoPartita::Finita) {
        s.mappa.assign(protocol::RIGHE, std::string(protocol::COLONNE, protocol::FEED_LIBERA));
        for (int r = 0; r < protocol::RIGHE; ++r)
            for (int k = 0; k < protocol::COLONNE; ++k) s.mappa[r][k] = cella_feed(c.mappa[r][k]);
    }
    return s;
}
