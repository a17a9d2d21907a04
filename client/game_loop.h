// The game loop: one match over the connection, on a fogged local map.
#pragma once

#include "exchanges.h"
#include "local_map.h"
#include "screens.h"

// Plays one match. Called with ingame at 1, right after a login whose reply
// was "y". On return giocato is 1 when the match ended for this player and 0
// when the player left it with the leave key.
void gioco(int sock);
