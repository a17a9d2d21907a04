// What a watcher of the match is told, taken from the world state and the
// match (partita.h): the copy of the state that a feed frame is made from,
// with how the last finished match ended. The copy is taken in one short hold of mymutex and turned into
// a frame outside it.
#pragma once

#include <string>
#include <vector>

#include "feed.h"
#include "lock.h"
#include "protocol.h"
#include "world.h"

// The state as it stood in one hold of mymutex, nicknames not yet escaped.
// Kept from one copy to the next, so that its buffers are reused and a copy
// allocates almost nothing while the lock is held.
struct CopiaPartita {
    struct Giocatore {
        std::string nick;
        int riga = 0;
        int colonna = 0;
        int indizi = 0;
        int assente = -1;  // seconds left of a held record's grace time
    };
    long partita = 0;
    int secondi = 0;
    protocol::StatoPartita stato = protocol::StatoPartita::Attesa;
    std::vector<Giocatore> giocatori;
    std::size_t quanti = 0;  // the first `quanti` entries of giocatori are this copy's
    bool ha_esito = false;
    protocol::EsitoFeed esito;                            // its vincitore not yet escaped
    char mappa[protocol::RIGHE][protocol::COLONNE] = {};  // only when stato is Finita
};

// Fills c from the world state: the match, its clock, the players spawned on
// its map, the last outcome, and the map only once the match is over.
void copia_partita(CopiaPartita& c) REQUIRES(mymutex);

// The frame's content for a copy (standings left empty): nicknames in the
// event log's escaped form, and a map only for a finished match, so that no
// frame of a running match tells an obstacle, a clue or the treasure.
protocol::Istantanea istantanea_da(const CopiaPartita& c);
