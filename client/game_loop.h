// The game loop: one match over the connection, on a fogged local map.
#pragma once

#include "screens.h"

// Plays one match. Called with ingame at 1, right after a login whose reply
// was "y". On return giocato is 1 when the match ended for this player and 0
// when the player left it with the leave key.
void gioco(int sock);

// Every cell not seen yet.
void nebbia(MappaLocale& mappa);

// What a position reply did to the local map.
enum class Esito {
    Mosso,      // the player moved to the reply's position
    Ostacolo,   // "#": the target cell is an obstacle
    Giocatore,  // "O": another player stands on the target cell
    Indizio,    // "+": a readable clue; its text follows
    Scartata,   // the reply's position lies outside the map: nothing changed
};

// Applies the position reply coordinate [row, column, code] to a move with
// tasto from (i, j). Never writes outside the map: a position outside it is
// dropped whole, a target cell outside it is not marked.
Esito applicaRisposta(MappaLocale& mappa, int& i, int& j, char tasto, const char coordinate[3]);

// Seconds in a time reply: a signed 32-bit little-endian integer.
int tempoDaRisposta(const unsigned char risposta[4]);
