// The shared world state of the server: the map, the player list, the clue
// list, the taken-clue list, the match variables and the one mutex that
// guards all of them. The list operations take no lock: callers hold
// `mymutex` for the whole call and for as long as they use what it returned
// (those that touch the globals themselves say so with REQUIRES).
// Every list operation walks its list with a loop and never recurses, so a
// list of any length is handled on the small stacks of the server's threads.
#pragma once

#include <cstdint>

#include "indirizzo.h"
#include "lock.h"
#include "protocol.h"

// One logged-in player.
struct utente {
    char nick[protocol::LUNG_NICK];
    char punteggio[1];   // clues taken in this match, as one digit character
    int32_t pid;         // identity of the connection handler that logged it in
    int32_t x;           // row of the player's "O"
    int32_t y;           // column of the player's "O"
    bool in_campo;       // spawned on the map of its match: x and y hold its cell
    bool assente;        // its connection dropped: the record is held for its owner (pid is 0)
    int64_t scadenza;    // while assente: when the hold ends, steady-clock milliseconds
    ChiaveIndirizzo da;  // while assente: the address its dropped connection came from
    utente* next;
};

// One clue of the current map.
struct indizio {
    signed char x;
    signed char y;
    char numero;
    char messaggio[1000];
    indizio* next;
};

// One clue taken by one player in the current match.
struct indizio_preso {
    char nick[protocol::LUNG_NICK];
    char numero;
    indizio_preso* next;
};

// Wide enough for any nickname, so the victory line names the winner whole.
inline constexpr std::size_t LUNG_VINCENTE = protocol::LUNG_NICK;

extern Mutex mymutex;
extern char mappa[protocol::RIGHE][protocol::COLONNE] GUARDED_BY(mymutex);
extern utente* Ut GUARDED_BY(mymutex) PT_GUARDED_BY(mymutex);
extern indizio* TopIndizio GUARDED_BY(mymutex) PT_GUARDED_BY(mymutex);
extern indizio_preso* TopIndizio_preso GUARDED_BY(mymutex) PT_GUARDED_BY(mymutex);
extern char utentevincente[LUNG_VINCENTE] GUARDED_BY(mymutex);
// The account file and the event log: opened once at start-up, before any
// other thread exists, and only read from then on, so no lock guards them.
extern int fdutente;
extern int fdlog;
extern int ismapp GUARDED_BY(mymutex);
extern int tempoGioco GUARDED_BY(mymutex);
extern int nonvittoria GUARDED_BY(mymutex);
// Handlers inside the game loop of the current match; a new match sets it
// back to 0, as those still in the loop of the last match are late.
extern int utenti_che_giocano GUARDED_BY(mymutex);
// Goes up by one whenever a player record is freed. A record pointer found
// in an earlier hold of mymutex may be used again only while it is unchanged.
extern unsigned versione_Ut GUARDED_BY(mymutex);
// Goes up by one whenever the taken-clue list changes (a record added, the
// list freed). An answer of giaPreso found in an earlier hold of mymutex
// still holds while it is unchanged.
extern unsigned long long versione_presi GUARDED_BY(mymutex);

// Player list.
void aggiungi_utente(utente** top, const char* Nick, int32_t pidl);
int TrovaGiaOnline(const char* nick, const utente* top);
utente* EliminaScollegato(utente* top, const char* Nick) REQUIRES(mymutex);
utente* getNode(int32_t pid, utente* top);
void AggiungiCoordinate(utente* top, const char* Nick, int i, int j);
void AggiungiPunteggio(utente* top, const char* nick);
utente* trovaMaggiore(utente* top);
void dealloca(utente* top) REQUIRES(mymutex);

// Clue list.
indizio* aggiungi_indizio(indizio* top, const char* messaggio, int x, int y, int numero);
indizio* cercaIndizio(indizio* top, char val);
void deallocaIndizi(indizio* top);

// Taken-clue list.
indizio_preso* aggiungi_indizio_preso(indizio_preso* top, const char* nick, char numero) REQUIRES(mymutex);
int giaPreso(const indizio_preso* top, const char* Nick, char numeromappa);
void dealloca_indizio_preso(indizio_preso* top) REQUIRES(mymutex);

// Map access that never leaves the 20 by 20 cells: reading outside gives 0,
// writing outside does nothing.
char cella(int riga, int colonna) REQUIRES(mymutex);
void imposta_cella(int riga, int colonna, char codice) REQUIRES(mymutex);

// Copies src into a buffer of size n, cutting it and always terminating it.
void copia_limitata(char* dst, std::size_t n, const char* src);
