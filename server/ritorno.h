// The grace time of a player whose connection drops in a running match (a
// reset, an end of stream, a dead peer; not the leave command): its record
// stays in the player list and on its cell, unmovable and marked away, so
// that a login of the same account within the grace time takes it back with
// its cell, its clues and its score. The record goes when the grace time
// passes, or with the other players of the match when the match ends.
#pragma once

#include <chrono>

#include "connection.h"
#include "lock.h"
#include "world.h"

// Long enough for a train tunnel, a laptop lid or a Wi-Fi change, short
// enough that an abandoned record does not stand in everyone's way for half
// of a 120 s match.
inline constexpr std::chrono::seconds GRAZIA_RITORNO{60};

// The records one address may have held at once. A held record costs its
// address no connection, so without a bound one address could fill the map
// with them by cycling through accounts; a household's few drops fit.
inline constexpr int MAX_TRATTENUTI_PER_INDIRIZZO = 8;

// The grace time in force: TESORO_GRACE_S may shorten it (tests do), to a
// whole number of seconds from 1 up; 0 turns the grace time off.
std::chrono::seconds grazia_ritorno();

// Called as the handler of c leaves the game loop of a match that still
// runs, with its connection lost, its player standing at (riga, colonna):
// holds the record. The record then belongs to no handler. True when held;
// the caller then leaves the cell as it is.
bool trattieni_record(Connessione& c, int riga, int colonna) REQUIRES(mymutex);

// Whether the player list holds a held record of nick.
bool record_trattenuto(const char* nick) REQUIRES(mymutex);

// A login of nick on c takes back its held record, if there is one: the
// record becomes c's, and c's next spawn is at the kept cell in match
// `partita` (the current one). True when taken.
bool riprendi_record(Connessione& c, const char* nick, unsigned partita) REQUIRES(mymutex);

// The take-back of c is over: its player is spawned at the record's cell, or
// the record is gone, or the connection is. Called with every way out, with
// the current match.
void conclude_ripresa(Connessione& c, unsigned partita) REQUIRES(mymutex);

// How many records are held, or taken back and not yet spawned (the
// hand-over waits for them, within its limit).
int quanti_trattenuti() REQUIRES(mymutex);

// The seconds left of the grace time of a held record.
int secondi_di_grazia(const utente* u) REQUIRES(mymutex);

// Frees every held record: the map they stood on is gone.
void libera_trattenuti() REQUIRES(mymutex);

// The list of the finished match is being emptied, held records with it:
// none is counted any more.
void dimentica_trattenuti() REQUIRES(mymutex);
