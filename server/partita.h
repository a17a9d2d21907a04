// The life of a match, below the game loop, the moves, the map generator, the
// chronicle and the hand-over: its number, its opening with a new map, the
// count of handlers inside its game loop, and the one step of its end, which
// tells every part that hangs off it (the event log, the standings, the
// feed's outcome, the recording, the metrics). The grace time's held records
// and the recordings start and end with it.
#pragma once

#include <chrono>

#include "connection.h"
#include "feed.h"
#include "lock.h"
#include "world.h"

// The number of the current match: it counts the maps generated in this run,
// 0 before the first one.
unsigned partita_corrente() REQUIRES(mymutex);

// Whether match `partita` is the current one and has not ended.
bool partita_in_corso(unsigned partita) REQUIRES(mymutex);

// Opens the next match: the records held for dropped players of the last
// one go with its map, the match gets a new number, it is not over, nobody
// has taken its hand-over yet, and no handler counts as inside its game loop
// (those still in the loop of the last match are late). prepara_mappa, when
// given, then makes the new map (the map generator's); without it the map
// stays as the caller set it. Its recording starts with that map.
void apri_nuova_partita(void (*prepara_mappa)() = nullptr) REQUIRES(mymutex);

// The match ended. The one step for every kind of end: a victory's line in
// the event log and its place in the standings, the outcome for the feed and
// the recording (registra_esito), and the match over with its hand-over
// taken (partita_vinta), by the winner or, in a match that nobody won
// (Modo::Nessuno, nick empty), by the handler that found it so. nick is the
// winner's nickname as the player list holds it, indizi its clues.
void partita_finita(protocol::Modo modo, const char* nick, int indizi) REQUIRES(mymutex);

// Records how the current match ended, for the feed (ultimo_esito), the
// match's recording and the metrics: the first call of a match counts, later
// ones are ignored. nick is the winner's nickname as the player list holds
// it (empty for Modo::Nessuno).
void registra_esito(protocol::Modo modo, const char* nick, int indizi) REQUIRES(mymutex);

// How the last finished match ended, as registra_esito recorded it.
struct EsitoPartita {
    bool presente = false;  // no match has ended yet in this run when false
    unsigned partita = 0;
    protocol::Modo modo = protocol::Modo::Nessuno;
    char nick[protocol::LUNG_NICK] = {};
    int indizi = 0;
};
const EsitoPartita& ultimo_esito() REQUIRES(mymutex);

// Marks the current match over (nonvittoria = 1); the first time in a match
// it also notes when it ended (fine_della_partita).
void segna_fine_partita() REQUIRES(mymutex);

// When the current match ended, by the steady clock; meaningful once
// segna_fine_partita has been called in it.
std::chrono::steady_clock::time_point fine_della_partita() REQUIRES(mymutex);

// The current match is over and its hand-over is taken: it has its winner,
// who starts the next one.
void partita_vinta() REQUIRES(mymutex);

// Whether a handler of the current match has taken over starting the next
// one (its winner, or in a match that nobody won the first handler to go on
// from the hand-over's wait).
bool passaggio_gia_preso() REQUIRES(mymutex);

// The handler of c enters the game loop of the current match / leaves the
// game loop it was in (ringing the bell). Leaving twice does nothing.
void entra_nella_partita(Connessione& c) REQUIRES(mymutex);
void esce_dalla_partita(Connessione& c) REQUIRES(mymutex);
