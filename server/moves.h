// Move resolution: the rules of the hunt for one move command, and its answer.
#pragma once

#include "connection.h"
#include "lock.h"
#include "stato_gioco.h"
#include "world.h"

// Which answer a decided move gets.
enum class EsitoMossa {
    posizione,  // the position reply, with its clue text if any
    vittoria,   // the victory notice
    finita,     // the match-over notice
};

// Steps 1 to 3 of a move: the time-out rule, or what the player meets in
// the target cell, with every change to the shared state. The move starts
// from the position of the last answer (personaggio), whatever the command
// carried. Decided under mymutex, answered without it (rispondi_mossa). s
// is the state of the game loop of the player Nick: it remembers what the
// taken-clue list held for that player until the list changes.
void decidi_mossa(StatoGioco& s, const char* Nick, char tasto) REQUIRES(mymutex);

// The answer of the move just decided: the victory notice for its winner,
// the match-over notice once the match is over (won by another, timed out,
// or a newer map exists), else the position reply.
EsitoMossa esito_mossa(const StatoGioco& s) REQUIRES(mymutex);

// Sends the answer chosen by esito_mossa, on the socket, so never under
// mymutex. After the match-over notice the game loop ends.
void rispondi_mossa(Connessione& c, StatoGioco& s, EsitoMossa esito) EXCLUDES(mymutex);
