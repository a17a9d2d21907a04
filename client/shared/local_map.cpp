/*
 * Folds server answers into the player's fogged map. nebbia blanks it, applicaSpawn sets the first
 * position, and applicaRisposta then updates map and position together after a move. Both check
 * the received coordinates before writing, so a position outside the map changes nothing.
 */
#include "local_map.h"

#include <cstring>

#include "messaggi.h"

void nebbia(MappaLocale& mappa) { memset(mappa, protocol::CELLA_NON_VISTA, sizeof mappa); }

Esito applicaRisposta(MappaLocale& mappa, int& i, int& j, char tasto, const char coordinate[3]) {
    const int riga = protocol::coordinata(coordinate[0]);
    const int colonna = protocol::coordinata(coordinate[1]);
    if (!protocol::dentro_mappa(riga, colonna)) return Esito::Scartata;
    int bersaglio_r = riga;
    int bersaglio_c = colonna;
    const bool bersaglio = protocol::cella_bersaglio(tasto, riga, colonna, bersaglio_r, bersaglio_c) &&
                           protocol::dentro_mappa(bersaglio_r, bersaglio_c);
    char segno = 0;
    Esito esito = Esito::Mosso;
    switch (coordinate[2]) {
        case protocol::CELLA_OSTACOLO:
            segno = protocol::CELLA_OSTACOLO;
            esito = Esito::Ostacolo;
            break;
        case protocol::CELLA_GIOCATORE:
            // CELLA_GIOCATORE is this player's own mark, so the cell where another player stands
            // is stored as free.
            segno = protocol::CELLA_LIBERA;
            esito = Esito::Giocatore;
            break;
        case protocol::CELLA_INDIZIO_LEGGIBILE:
            segno = protocol::CELLA_INDIZIO_LEGGIBILE;
            esito = Esito::Indizio;
            break;
        default: break;
    }
    // The old cell is freed before the new one is marked: when a reply repeats the position (4,
    // 7), the reverse order would erase the player.
    if (esito == Esito::Mosso) {
        if (protocol::dentro_mappa(i, j)) mappa[i][j] = protocol::CELLA_LIBERA;
        mappa[riga][colonna] = protocol::CELLA_GIOCATORE;
    } else if (bersaglio) {
        mappa[bersaglio_r][bersaglio_c] = segno;
    }
    // The reply's position is adopted even when the move was blocked.
    i = riga;
    j = colonna;
    return esito;
}

bool applicaSpawn(MappaLocale& mappa, int& i, int& j, const char coordinate[3]) {
    const int riga = protocol::coordinata(coordinate[0]);
    const int colonna = protocol::coordinata(coordinate[1]);
    if (!protocol::dentro_mappa(riga, colonna)) return false;
    i = riga;
    j = colonna;
    mappa[riga][colonna] = coordinate[2];
    return true;
}
