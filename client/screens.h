// The game screens: the fogged map with its labels and legend, and the
// victory banner.
#pragma once

#include <cstddef>

#include "local_map.h"
#include "protocol.h"

// The coloured glyph of a cell of the local map: the player, an obstacle met,
// a clue found. Null for every other byte, which is shown as itself.
const char* glifoColorato(char cella);

// Composes the map screen into testo (at most dimensione bytes, always
// terminated) and returns its length.
std::size_t componiMappa(char* testo, std::size_t dimensione, const MappaLocale& mappa, int pos1, int pos2);

// Writes the map screen below whatever the screen holds.
void stampaMappa(const MappaLocale& mappa, int pos1, int pos2);

// Blinks the victory banner twice and returns on a cleared screen.
void stampaVittoria();
