// The player game loop: spawn, game commands, leaving, and the end-of-match
// hand-over.
#pragma once

#include <cstddef>

#include "connection.h"
#include "lock.h"
#include "world.h"

// The state of one player's game loop.
struct StatoGioco {
    char personaggio[3] = {0, 0, 0};      // last answer: row, column, cell code
    char nuova_posizione[3] = {0, 0, 0};  // last command received: key, row, column
    int flag = 1;                         // the loop goes on while it is 1
    int vittoria = 0;                     // 1 once this player has won the match
    unsigned partita = 0;                 // the match played: the match number when spawned
    int Ric_messaggio = 0;                // 1 when a clue text waits to be sent
    char messaggio[1000] = {};
    // What giaPreso answered for this loop's player and clues "0" to "3"
    // (-1: not asked yet), while versione_presi is still versione.
    struct {
        unsigned long long versione = 0;
        signed char preso[4] = {-1, -1, -1, -1};
    } presi;
};

// Plays one match for the player Nick on connection c; returns to the front
// desk when the player leaves, the match is over for this player, or the
// connection is lost (c.persa).
void gioco(Connessione& c, const char* Nick) EXCLUDES(mymutex);

// The users-info text of the player list: one line per player, newest login
// first, whole lines only (the list stops before the first line that does not
// fit), at most n - 1 bytes, never empty. Returns its length.
std::size_t testo_info_utenti(char* lista, std::size_t n) REQUIRES(mymutex);
