// The server's figures for monitoring: counters and gauges that the parts of
// the server bump as things happen (relaxed atomics, so a move costs one
// increment and no lock), and their text in the format Prometheus scrapes.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "feed.h"

namespace metriche {

// The kinds of refusal counted apart.
enum class Rifiuto {
    Freno,        // a login or registration held back by the throttle
    CodaHash,     // the queue for the password hashes was full
    Porta,        // the door turned a connection away while descriptors were short
    Osservatori,  // a watcher over the bounds
    Partite,      // a request for the recorded matches over the bounds
    Quanti
};

void connessione_aperta();  // a connection handler starts
void mossa();
void partita_iniziata();
void esito(protocol::Modo modo);  // a match ended: by treasure, at the time-out, or with nobody to win
void rifiuto(Rifiuto r);
void chiusura_porta();                                         // the door closed an idle connection to make room
void attesa_hash(std::chrono::steady_clock::duration attesa);  // a place at the hashes was given after this wait

// The gauges of the moment that other parts of the server hold, gathered by
// the caller of testo (the metrics endpoint), so that this file, which every
// part bumps, reads none of them.
struct Misure {
    int giocatori = 0;            // records in the player list
    int secondi = 0;              // the clock of the current match
    unsigned partita = 0;         // the current match's number
    std::size_t connessioni = 0;  // handlers at the front desk or in the game
    std::size_t banco = 0;        // connections waiting at the front desk
    std::size_t osservatori = 0;  // watchers of the feed
    std::size_t coda_hash = 0;    // requests queued for a place at the hashes
};

// Every figure in the text format: the counters, and the gauges of m.
std::string testo(const Misure& m);

}  // namespace metriche
