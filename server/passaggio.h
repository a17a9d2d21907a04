// The end of a match and the hand-over to the next one: the time limit of the
// wait for players still in the game, the handlers waiting to be spawned,
// and the emptying of the player list.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "connection.h"

// How long the hand-over waits, after a match has ended, for players still
// inside that match's game loop. A player who walked away never sends another
// command; after this limit the others go on without it.
inline constexpr std::chrono::seconds ATTESA_MASSIMA_PASSAGGIO{30};

// The pause between the end of the wait and the next-match signal; it also
// keeps the signal apart from the match-over notice before it.
inline constexpr std::chrono::seconds PAUSA_PASSAGGIO{4};

// Marks the current match over (nonvittoria = 1); the first time in a match
// it also starts the hand-over's time limit. The caller holds mymutex.
void segna_fine_partita();

// The handlers that have logged in and wait to be spawned (no map yet, the
// match over, or no free cell). Their records stay in the player list when
// the list of a finished match is emptied. The caller holds mymutex.
void entra_in_attesa(int32_t id);
void esce_dall_attesa(int32_t id);

// Frees every record of the player list but those of handlers waiting to be
// spawned: the players of the finished match are logged out, the logins
// waiting for the next map keep theirs. The caller holds mymutex.
void svuota_giocatori_partita();

// Sleeps on the bell until pronta() holds; pronta is read under mymutex.
// With fino_al_limite the wait also wakes when the hand-over's time limit
// passes. mymutex is never held while sleeping.
void attendi(const std::function<bool()>& pronta, bool fino_al_limite = false);

// The end-of-match hand-over of a handler whose match (numero `partita`) is
// over: wait until no handler is left in that match's game loop, or the time
// limit has passed, or the next map exists; pause; have the next map made
// when this handler starts it (the winner, or the first to go on from a
// match nobody won); then send the next-match signal.
void passaggio(Connessione& c, unsigned partita, bool avvia);
