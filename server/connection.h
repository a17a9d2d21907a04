// One client connection as its handler sees it: the descriptor, the
// handler's identity in the player list, and whether the peer is gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "indirizzo.h"
#include "lock.h"
#include "relogin.h"
#include "world.h"

struct Connessione {
    int conn = -1;
    int32_t id = 0;             // the `pid` of the records this handler adds to the player list
    bool in_gioco = false;      // inside a game loop, counted in utenti_che_giocano while its match is current
    unsigned partita = 0;       // the match of that game loop: the match number when it was spawned
    bool persa = false;         // a read or write failed, or the stream ended: nothing more goes through
    ChiaveIndirizzo indirizzo;  // what the throttles count the peer by
    uint16_t porta = 0;         // the peer's port
    char testo_indirizzo[LUNG_TESTO_INDIRIZZO] = "?";  // the peer's address as the log shows it
    bool segnale_partita = false;                      // the next-match signal went out and no request has come since
    AccessoRicordato accesso;                          // the last login of this connection verified by its hash
    // A login that took back a record held for its player: the next spawn
    // is at the record's cell, if the record is still listed in that match.
    struct {
        bool attiva = false;
        unsigned partita = 0;
    } ripresa;
};

// A new connection for the descriptor, with an identity no other handler has
// had in this run, its peer's address, and the socket options every
// connection gets.
Connessione apri_connessione(int fd);

// The peer the connection is counted by and logged as from now on: the
// client a trusted proxy relays, once its header has said so.
void imposta_pari(Connessione& c, const Pari& pari);

// The connection's line in the log, with its peer's address and port.
void registra_connessione(const Connessione& c);

// Socket I/O: never with mymutex held, since a client that does not read
// or does not write would keep it for everyone.
// Sends the bytes with one write; a failure marks the connection lost.
bool invia(Connessione& c, const void* mess, std::size_t nbytes) EXCLUDES(mymutex);

// Whether the client has closed or reset its side; looks without reading.
bool connessione_chiusa(const Connessione& c) EXCLUDES(mymutex);

// One read of at most n bytes. End of stream and errors mark the connection
// lost and give a result <= 0.
ssize_t ricevi(Connessione& c, void* buf, std::size_t n) EXCLUDES(mymutex);
