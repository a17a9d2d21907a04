// The fogged local map that both front ends keep, and how a server answer
// changes it. Nothing here draws or reads a terminal.
#pragma once

#include "protocol.h"

using MappaLocale = char[protocol::RIGHE][protocol::COLONNE];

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

// Stores the spawn message [row, column, code] on a fogged map. False, with
// nothing stored, when the position lies outside the map.
bool applicaSpawn(MappaLocale& mappa, int& i, int& j, const char coordinate[3]);
