// Move resolution: the rules of the hunt for one move command.
#pragma once

#include <cstddef>

#include "connection.h"

// The state of one player's game loop.
struct StatoGioco {
    char personaggio[3] = {0, 0, 0};     // last answer: row, column, cell code
    char nuova_posizione[3] = {0, 0, 0}; // last command received: key, row, column
    int flag = 1;                        // the loop goes on while it is 1
    int posizionato = 0;                 // 1 once the spawn cell has been marked
    int vittoria = 0;                    // 1 once this player has won the match
    unsigned partita = 0;                // the match played: numero_mappa when spawned
    int Ric_messaggio = 0;               // 1 when a clue text waits to be sent
    char messaggio[1000] = {};
};

// Steps 1 to 3 of a move: the time-out rule, or what the player meets in
// the target cell, with every change to the shared state. The move starts
// from the position of the last answer (personaggio), whatever the command
// carried. The caller holds mymutex.
void decidi_mossa(StatoGioco& s, const char* Nick, char tasto);

// Sends the answer prepared by decidi_mossa: the victory notice (and then
// the players of the match are logged out), the match-over notice, or the position
// reply with its clue text. Takes mymutex itself, never while sending.
void rispondi_mossa(Connessione& c, StatoGioco& s);
