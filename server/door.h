// The door: the connections at the front desk, so that when descriptors
// run short the server can close an idle one and let a new player in.
//
// Only a connection that sits at the front desk waiting for its next
// request can be closed this way, and only under pressure: the one that has
// waited longest among those of the address that holds the most of them. A
// player in the game, a request being served, and anybody at all on a server
// with descriptors to spare are never touched.
#pragma once

#include <cstddef>
#include <cstdint>

#include "indirizzo.h"

// Raises the soft limit of descriptors to the hard one; returns the limit in force.
std::size_t alza_limite_descrittori();

// Registers a connection just accepted (waiting for its first request);
// connections are counted by the key of their peer.
void porta_entra(int fd, const Pari& pari);

// Takes the connection out, before its descriptor is closed.
void porta_esce(int fd);

// Marks whether the connection is waiting for a front-desk request.
void porta_in_attesa(int fd, bool attende);

// Closes (shuts down) one waiting connection, as above, and logs it.
// False when no connection can be closed.
bool porta_fai_posto();

// Connections registered now.
std::size_t porta_aperte();
