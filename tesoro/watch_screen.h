// The screens fed by the feed: the watched match (the whole grid with a
// glyph for each player, the clock, the players, the last outcome and the
// top of the standings) and the standings on their own.
#pragma once

#include "screen_model.h"

namespace tesoro {

// How many rows of the standings the watch screen shows.
inline constexpr int CLASSIFICA_IN_GUARDA = 10;

void componiGuarda(Griglia& g, const Stato& s);
void componiClassifica(Griglia& g, const Stato& s);

}  // namespace tesoro
