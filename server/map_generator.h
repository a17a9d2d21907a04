// The map generator: builds each match's map and clue chain, logs it, and
// then runs the match clock.
#pragma once

#include <cstddef>

#include "lock.h"
#include "protocol.h"
#include "world.h"

// Thread entry: generates a new map and runs its clock. The argument is unused.
void* GeneraMapp(void* ptr) EXCLUDES(mymutex);

// Generates a new map and clue list into the shared state. Exposed so that
// tests can check the invariants over many maps.
void genera_mappa() REQUIRES(mymutex);

// Length of the 22-line map dump: two hyphen lines of 21 characters and 20
// row lines of 22, each with its newline.
inline constexpr std::size_t LUNG_DUMP_MAPPA = 2 * 22 + protocol::RIGHE * (protocol::COLONNE + 3);

// Writes the map dump of m into dst (n bytes, at least LUNG_DUMP_MAPPA + 1)
// and terminates it; returns its length, 0 when dst is too small.
std::size_t testo_mappa(char* dst, std::size_t n, const char m[protocol::RIGHE][protocol::COLONNE]);

// Writes the 22-line map dump of mappa to fd with one write; a failed write
// is ignored.
void stampaMappa(int fd, const char mappa[protocol::RIGHE][protocol::COLONNE]);

// Starts a detached map-generator thread. When no thread can be created,
// it tries again every 100 ms until one starts, so the caller holds no lock.
void avvia_generatore() EXCLUDES(mymutex);
