// Match recordings: every match is written to partite/ in the working
// directory, one file per match (the format of protocol/registrazione.h).
// The game only hands events over, in its hold of mymutex, to a queue with
// a lock of its own; one writer thread formats and writes them with no lock
// of the game held, so a slow or full disk never slows or stops a move: a
// recording it cannot write is cut short, and the game goes on.
#pragma once

#include "feed.h"
#include "lock.h"
#include "registrazione.h"
#include "world.h"

// A new map has been made for match `partita`: the recording of the last
// match ends (cut short if it had no outcome) and the next one starts with
// this map. The acts and the end recorded from then on are that match's.
void registra_nuova_mappa(unsigned partita) REQUIRES(mymutex);

// What a player did, as its record now stands.
void registra_atto(protocol::Atto atto, const utente& u) REQUIRES(mymutex);

// How the match ended; the recording is then complete.
void registra_fine(protocol::Modo modo, const char* nick, int indizi) REQUIRES(mymutex);

// The directory of the recordings, in the working directory.
inline constexpr const char* CARTELLA_REGISTRAZIONI = "partite";

// The bounds on disk, set by the host: at most TESORO_PARTITE recordings
// (default 100; 0 records nothing) and TESORO_PARTITE_MB megabytes (default
// 200). The oldest recordings go first.
struct LimitiRegistro {
    long partite = 100;
    long megabyte = 200;
};
LimitiRegistro limiti_registro();
