#include "uscita.h"

#include "partita.h"
#include "protocol.h"
#include "ritorno.h"

void togli_connessione(Connessione& c) {
    // Every record this connection added leaves the list: after a command of
    // no known kind it may have logged in again under another nickname.
    while (utente* u = getNode(c.id, Ut)) {
        // Inside the game loop the player's "O" is at its recorded cell. Once
        // the loop has ended that "O" is already gone, and the cell may hold
        // another player by now.
        if (c.in_gioco && c.partita == partita_corrente() && cella(u->x, u->y) == protocol::CELLA_GIOCATORE)
            imposta_cella(u->x, u->y, protocol::CELLA_LIBERA);
        Ut = EliminaScollegato(Ut, u->nick);
    }
    conclude_ripresa(c, partita_corrente());
    esce_dalla_partita(c);
}

void handlerpipe(Connessione& c) {
    Blocco lock(mymutex);
    togli_connessione(c);
}
