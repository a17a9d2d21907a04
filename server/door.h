// The door: the connections at the front desk, so that when descriptors
// run short the server can close a connection that holds nothing and let a
// new player in.
//
// Only under pressure, and only a connection that holds nothing being
// served: one waiting for its next request, or one whose request is held
// back (a throttle pause, a wait for its address's turn or for a place at
// the hashes). Of those, the one that has waited longest among the
// connections of the address that holds the most connections of any kind.
// A player in the game, a request holding a hash place, and anybody at all
// on a server with descriptors to spare are never touched. While
// descriptors run short one address may hold at most a share of them: a new
// connection beyond it is closed at once instead of somebody else's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "indirizzo.h"

// Raises the soft limit of descriptors to the hard one; returns the limit in force.
std::size_t alza_limite_descrittori();

// How many connections one address may hold while descriptors run short on
// a server whose descriptor limit is limite. Every address is held to it,
// the host's own loopback too: the players of the SSH door and of a proxy
// are counted by the addresses their PROXY headers give.
std::size_t porta_quota(std::size_t limite);

// Registers a connection just accepted (waiting for its first request);
// connections are counted by the key of their peer. Under pressure, a
// connection from an address that already holds its quota is not
// registered: false, and the caller closes it (logged here). One from a
// trusted proxy whose client is not known yet (da_riconoscere: its header
// has not come) is held, with the others of that proxy still waiting, to one
// share together: with the share full, the longest waiting of them that has
// sent nothing is closed for it (logged here), and it is refused only when
// every one has sent something. Its own share is checked by porta_riconosci
// once its client's address is known.
bool porta_entra(int fd, const Pari& pari, bool pressione, std::size_t limite, bool da_riconoscere = false);

// The connection's peer is now pari (the client a proxy relays, or the
// socket's own peer when the proxy named none). For a connection accepted
// under pressure from a proxy, false when that address already holds its
// share: it is taken out (logged here) and the caller closes it; otherwise
// room is made for it, as for any connection accepted under pressure.
bool porta_riconosci(int fd, const Pari& pari);

// Takes the connection out, before its descriptor is closed.
void porta_esce(int fd);

// Whether a connection closed to make room (in the last second) still holds
// its descriptor, its handler not having let it go yet: its descriptor is
// about to be free, and nobody else need be closed for it.
bool porta_chiusure_in_corso();

// Marks whether the connection may be closed to make room: true while it
// waits for a request or is held back, false while it is served.
void porta_chiudibile(int fd, bool chiudibile);

// Closes (shuts down) one closable connection, as above, other than escluso
// (the one just let in), and logs it. False when no connection can be closed.
bool porta_fai_posto(int escluso = -1);

// Connections registered now.
std::size_t porta_aperte();
