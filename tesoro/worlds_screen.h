// The world list screen: one line per world (its name, its players, its
// match and clock, or that it does not answer), the cursor on the world
// picked, a notice, the keys; and its help screen.
#pragma once

#include "screen_model.h"
#include "worlds.h"

namespace tesoro {

Griglia componiMondi(const ElencoVivo& elenco, int righe, int colonne);

// The text of a world's line after its name: "3 giocatori  partita 12 in
// corso 0:42", "non risponde", and the like.
std::string descriviMondo(const MondoVivo& m);

}  // namespace tesoro
