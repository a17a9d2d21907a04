// The watchers of the match feed: who watches, the bounds on them, and the
// one thread that sends them all the same encoded frames.
//
// A watcher is no player: it has no account and is in no list of the game.
// Its connection is handed over by the front desk; from then on the feed
// thread alone writes to it, with sends that never block: a watcher whose
// socket buffer is full is dropped, never queued for, and so is one that
// closes its side. The thread runs only while there are watchers: every
// PERIODO_FEED it copies the match in one short hold of mymutex, encodes the
// frame once outside it and, when the frame differs from the last (or a
// second has passed), writes those bytes to every watcher.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "connection.h"
#include "indirizzo.h"
#include "lock.h"

inline constexpr std::size_t MAX_OSSERVATORI = 256;
inline constexpr std::size_t MAX_OSSERVATORI_PER_INDIRIZZO = 4;
// The places of the host's own loopback: its watchers take only these, and
// no other address may. Connections the host does not name (the SSH door's
// players when the door passes no address, local programs) all come from
// there, so they are one crowd held to these places rather than to the four
// of one address, and cannot take the places of the other addresses either.
inline constexpr std::size_t RISERVATI_AL_LOOPBACK = 32;
// Places beyond every bound for watchers that send the host's key (the web
// page, and a second one while a restarted page replaces the first).
inline constexpr std::size_t POSTI_CON_CHIAVE = 2;
inline constexpr std::chrono::milliseconds PERIODO_FEED{20};

// Whether a watcher's address is the host's own loopback (127.0.0.1, or ::1
// counted by its /64), which takes the loopback's places only.
bool indirizzo_del_loopback(const ChiaveIndirizzo& indirizzo);

// Serves the watch request of connection c; dopo is what came with it. One
// that carries the host's key takes a place of its own. A watcher within the bounds is
// handed to the feed thread, which gets the descriptor (c.conn becomes -1):
// true. Otherwise c is told why and false is returned; the caller closes it.
bool osserva(Connessione& c, const char* dopo) EXCLUDES(mymutex);

// Watchers now (handed over and not yet dropped).
std::size_t osservatori_attivi();

// Called once the accept loop has stopped: from then on the feed closes its
// watchers and ends as soon as no connection handler is left, so that a
// stopping server is not kept alive by those who only watch it.
void osservatori_alla_chiusura();
