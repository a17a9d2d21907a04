// The bell: rung whenever a handler leaves its game loop, a spawn cell comes
// free, a held record comes back or goes, or a new map is made, so that the
// waits of the hand-over and of the logins waiting to be spawned sleep until
// something they look at may have changed. It has a lock of its own, taken
// by these functions; it may be taken while holding mymutex (a handler rings
// it as it leaves its game loop), but mymutex is never held while waiting
// for it.
#pragma once

#include <chrono>

#include "lock.h"
#include "world.h"

void suona_campanello();
unsigned squilli_campanello();
// Sleeps until the bell has rung after the ring count visto, or limite passes.
void attendi_campanello(unsigned visto, std::chrono::milliseconds limite) EXCLUDES(mymutex);
