// The end-of-match hand-over and the waits on the bell: the election of the
// handler that starts the next match, the time limit of the wait for players
// still in the game, the handlers waiting to be spawned, and the emptying of
// the player list. The match itself (its number, its opening and its end)
// is partita.h's.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "connection.h"
#include "lock.h"
#include "world.h"

// How long the hand-over waits, after a match has ended, for players still
// inside that match's game loop. A player who walked away never sends another
// command; after this limit the others go on without it.
inline constexpr std::chrono::seconds ATTESA_MASSIMA_PASSAGGIO{30};

// The pause between the end of the wait and the next-match signal; it also
// keeps the signal apart from the match-over notice before it.
inline constexpr std::chrono::seconds PAUSA_PASSAGGIO{4};

// Whether a handler that has just left the game loop of match `partita`
// takes part in the hand-over: those whose match is over do, but a lost
// connection only when it is the winner or nobody has taken the next match
// in hand yet, so that a finished match always has a handler to start the
// next one.
bool partecipa_al_passaggio(const Connessione& c, unsigned partita, bool vittoria) REQUIRES(mymutex);

// The handlers that have logged in and wait to be spawned (no map yet, the
// match over, or no free cell). Their records stay in the player list when
// the list of a finished match is emptied.
void entra_in_attesa(int32_t id) REQUIRES(mymutex);
void esce_dall_attesa(int32_t id) REQUIRES(mymutex);

// Frees every record of the player list but those of handlers waiting to be
// spawned: the players of the finished match are logged out, the logins
// waiting for the next map keep theirs.
void svuota_giocatori_partita() REQUIRES(mymutex);

// Sleeps on the bell until pronta() holds; pronta is called with mymutex
// held (a lambda passed here says REQUIRES(mymutex)). With fino_al_limite
// the wait also wakes when the hand-over's time limit passes. mymutex is
// never held while sleeping.
void attendi(const std::function<bool()>& pronta, bool fino_al_limite = false) EXCLUDES(mymutex);

// The wait of a handler in the waiting list (entra_in_attesa) to be spawned:
// it sleeps on the bell, outside the lock, trying spawnato() under mymutex
// after every ring, and looks every 10 s whether its client has gone. Leaves
// the waiting list; false when the client went away first.
bool attendi_spawn(const Connessione& c, const std::function<bool()>& spawnato) EXCLUDES(mymutex);

// The end-of-match hand-over of a handler whose match (numero `partita`) is
// over. The winner (avvia) first logs the players of the match out. Then:
// wait until no handler is left in that match's game loop and no record is
// held for a dropped player, or the time
// limit has passed, or the next map exists; pause; have the next map made
// when this handler starts it (the winner, or the first to go on from a
// match nobody won); then, once the next map exists, send the next-match
// signal.
void passaggio(Connessione& c, unsigned partita, bool avvia) EXCLUDES(mymutex);
