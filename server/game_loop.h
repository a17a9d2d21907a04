// The player game loop: spawn, game commands, leaving, and the end-of-match
// hand-over.
#pragma once

#include <cstddef>

#include "connection.h"
#include "lock.h"
#include "world.h"

// Plays one match for the player Nick on connection c; returns to the front
// desk when the player leaves, the match is over for this player, or the
// connection is lost (c.persa).
void gioco(Connessione& c, const char* Nick) EXCLUDES(mymutex);

// The users-info text of the player list: one line per player, newest login
// first, whole lines only (the list stops before the first line that does not
// fit), at most n - 1 bytes, never empty. Returns its length.
std::size_t testo_info_utenti(char* lista, std::size_t n) REQUIRES(mymutex);
