// The recorded matches served over the game's port: the list of the newest
// recordings in partite/ with their outcomes, and one recording by its id
// from that list, streamed. Each is a front-desk request of its own, on a
// connection that ends after the answer (protocol/partite.h).
//
// Nothing here holds mymutex while it reads the directory or a file or
// sends: the game's lock is taken once per listing, briefly, for the number
// of the match being played. A peer's id is only looked up in the listing,
// never joined into a path. The answers in progress are bounded, in all and
// per address, and each send has a deadline, so a crowd that asks and then
// stops reading holds a few places for a while and nothing else.
#pragma once

#include <cstddef>

#include "connection.h"
#include "lock.h"

// Answers served at once, at most: in all (the host's own loopback has
// places of its own besides), and from one address.
inline constexpr std::size_t MAX_RICHIESTE_PARTITE = 16;
inline constexpr std::size_t MAX_RICHIESTE_PARTITE_PER_INDIRIZZO = 2;
inline constexpr std::size_t RICHIESTE_PARTITE_DAL_LOOPBACK = 8;

// The list request: the answer goes out and the connection is to end.
void servi_elenco_partite(Connessione& c) EXCLUDES(mymutex);

// The request for the recording whose id is the text.
void servi_registrazione(Connessione& c, const char* testo) EXCLUDES(mymutex);
