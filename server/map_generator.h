// The map generator: builds each match's map and clue chain, logs it, and
// then runs the match clock.
#pragma once

#include "protocol.h"

// Thread entry: generates a new map and runs its clock. The argument is unused.
void* GeneraMapp(void* ptr);

// Generates a new map and clue list into the shared state. The caller holds
// mymutex. Exposed so that tests can check the invariants over many maps.
void genera_mappa();

// Writes the 22-line map dump of mappa to fd; failed writes are ignored.
void stampaMappa(int fd, const char mappa[protocol::RIGHE][protocol::COLONNE]);

// Starts a detached map-generator thread; a failure is fatal ("Errore Thread\n").
void avvia_generatore();
