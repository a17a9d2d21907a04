// The server's figures for monitoring: counters and gauges that the parts of
// the server bump as things happen (relaxed atomics, so a move costs one
// increment and no lock), and their text in the format Prometheus scrapes.
#pragma once

#include <chrono>
#include <string>

#include "feed.h"
#include "lock.h"
#include "world.h"

namespace metriche {

// The kinds of refusal counted apart.
enum class Rifiuto {
    Freno,        // a login or registration held back by the throttle
    CodaHash,     // the queue for the password hashes was full
    Porta,        // the door turned a connection away while descriptors were short
    Osservatori,  // a watcher over the bounds
    Quanti
};

void connessione_aperta();  // a connection handler starts
void mossa();
void partita_iniziata();
void esito(protocol::Modo modo);  // a match ended: by treasure, at the time-out, or with nobody to win
void rifiuto(Rifiuto r);
void chiusura_porta();                                         // the door closed an idle connection to make room
void attesa_hash(std::chrono::steady_clock::duration attesa);  // a place at the hashes was given after this wait

// Every figure in the text format. Takes mymutex once, to count the players
// and read the clock; no I/O under it.
std::string testo() EXCLUDES(mymutex);

}  // namespace metriche
