// The one clean-up of a connection that ends or is lost, wherever that is
// found: what the end of a connection does to the world and to the match.
#pragma once

#include "connection.h"
#include "lock.h"
#include "world.h"

// Every record the connection added leaves the player list, its "O" leaves
// the map if it is still inside the game loop, a take-back of a held record
// in course ends, and the handler no longer counts among those inside a game
// loop. handlerpipe (its name is older than its job: no signal runs it)
// takes mymutex itself; togli_connessione expects it held.
void handlerpipe(Connessione& c) EXCLUDES(mymutex);
void togli_connessione(Connessione& c) REQUIRES(mymutex);
