#include "moves.h"

#include <cstdio>
#include <cstring>

#include "campanello.h"
#include "messaggi.h"
#include "metriche.h"
#include "partita.h"
#include "world.h"

namespace {

void imposta_risposta(StatoGioco& s, int riga, int colonna, char codice) {
    const auto risposta = protocol::posizione(riga, colonna, codice);
    std::memcpy(s.personaggio, risposta.data(), sizeof s.personaggio);
}

int indizi_di(const utente* u) { return u->punteggio[0] - '0'; }

// The clues of the player Nick in this match, 0 when it is not listed.
int indizi_di(const char* Nick) REQUIRES(mymutex) {
    for (const utente* u = Ut; u != nullptr; u = u->next)
        if (std::strcmp(u->nick, Nick) == 0) return indizi_di(u);
    return 0;
}

// At the end of the clock the top scorer wins at that player's next move,
// also after the others have been told the match is over, but only while no
// handler has taken over the next match: a match has one winner and starts
// one next map.
void regola_tempo(StatoGioco& s, const char* Nick) REQUIRES(mymutex) {
    if (!passaggio_gia_preso()) {
        utente* migliore = trovaMaggiore(Ut);
        if (migliore != nullptr && std::strcmp(migliore->nick, Nick) == 0) {
            s.vittoria = 1;
            partita_finita(protocol::Modo::Tempo, migliore->nick, indizi_di(migliore));
        }
    }
    segna_fine_partita();
    s.flag = 0;
}

// giaPreso for the player of this game loop. The walk of the taken-clue list
// (its records spread over the heap, one line each, written by other cores)
// is made again only after the list has changed.
bool preso(StatoGioco& s, const char* Nick, char numero) REQUIRES(mymutex) {
    int k = numero - '0';
    if (k < 0 || k > 3) return giaPreso(TopIndizio_preso, Nick, numero) != 0;
    if (s.presi.versione != versione_presi) {
        s.presi = {};
        s.presi.versione = versione_presi;
    }
    if (s.presi.preso[k] < 0) s.presi.preso[k] = giaPreso(TopIndizio_preso, Nick, numero) != 0 ? 1 : 0;
    return s.presi.preso[k] == 1;
}

void indizio_leggibile(StatoGioco& s, const char* Nick, int riga, int colonna, char numero) REQUIRES(mymutex) {
    imposta_risposta(s, riga, colonna, protocol::CELLA_INDIZIO_LEGGIBILE);
    if (indizio* ind = cercaIndizio(TopIndizio, numero)) {
        copia_limitata(s.messaggio, sizeof s.messaggio, ind->messaggio);
        s.Ric_messaggio = 1;
    }
    if (!preso(s, Nick, numero)) {
        AggiungiPunteggio(Ut, Nick);
        TopIndizio_preso = aggiungi_indizio_preso(TopIndizio_preso, Nick, numero);
    }
}

// The player walks onto a cell; a locked clue or the locked treasure keeps
// its code and shows no "O".
void cammina(StatoGioco& s, int riga, int colonna, int r2, int c2, bool segna) REQUIRES(mymutex) {
    if (cella(riga, colonna) == protocol::CELLA_GIOCATORE) imposta_cella(riga, colonna, protocol::CELLA_LIBERA);
    if (segna) imposta_cella(r2, c2, protocol::CELLA_GIOCATORE);
    imposta_risposta(s, r2, c2, protocol::CELLA_LIBERA);
    // A cell where players can be spawned has come free without another
    // one being taken: a login waiting on a full map may now enter.
    if (protocol::dentro_mappa(riga, colonna) && riga < 19 && colonna < 19 && (!segna || r2 == 19 || c2 == 19))
        suona_campanello();
}

void vince(StatoGioco& s, const char* Nick) REQUIRES(mymutex) {
    copia_limitata(utentevincente, sizeof utentevincente, Nick);
    partita_finita(protocol::Modo::Tesoro, utentevincente, indizi_di(Nick));
    s.vittoria = 1;
    s.flag = 0;
}

}  // namespace

void decidi_mossa(StatoGioco& s, const char* Nick, char tasto) {
    metriche::mossa();
    if (tempoGioco >= protocol::DURATA_PARTITA) {
        regola_tempo(s, Nick);
        return;
    }
    int riga = protocol::coordinata(s.personaggio[0]);
    int colonna = protocol::coordinata(s.personaggio[1]);
    if (nonvittoria != 0) {
        // The match already has its winner: a move that reaches it now
        // changes no cell, takes no clue and scores nothing (the score would
        // go to a record of the same nickname waiting for the next match);
        // the caller answers that the match is over.
        imposta_risposta(s, riga, colonna, protocol::CELLA_LIBERA);
        return;
    }
    int r2, c2;
    if (!protocol::cella_bersaglio(tasto, riga, colonna, r2, c2) || !protocol::dentro_mappa(r2, c2)) {
        imposta_risposta(s, riga, colonna, protocol::CELLA_LIBERA);
        return;
    }
    char c = cella(r2, c2);
    switch (c) {
        case protocol::CELLA_OSTACOLO:
        case protocol::CELLA_GIOCATORE: imposta_risposta(s, riga, colonna, c); return;
        case '0': indizio_leggibile(s, Nick, riga, colonna, c); return;
        case '1':
        case '2':
        case '3':
            if (preso(s, Nick, static_cast<char>(c - 1))) indizio_leggibile(s, Nick, riga, colonna, c);
            else cammina(s, riga, colonna, r2, c2, false);
            return;
        case protocol::CELLA_TESORO:
            if (!preso(s, Nick, '3')) {
                cammina(s, riga, colonna, r2, c2, false);
            } else if (nonvittoria == 0 && !passaggio_gia_preso()) {
                vince(s, Nick);
            } else {
                // The match already has its winner: the player stays and is told it is over.
                imposta_risposta(s, riga, colonna, protocol::CELLA_LIBERA);
            }
            return;
        default: cammina(s, riga, colonna, r2, c2, true); return;
    }
}

EsitoMossa esito_mossa(const StatoGioco& s) {
    if (s.vittoria == 1) return EsitoMossa::vittoria;
    if (nonvittoria == 1 || s.partita != partita_corrente()) return EsitoMossa::finita;
    return EsitoMossa::posizione;
}

void rispondi_mossa(Connessione& c, StatoGioco& s, EsitoMossa esito) {
    switch (esito) {
        case EsitoMossa::vittoria:
            // The hand-over logs the players of the match out.
            invia(c, &protocol::VITTORIA, 1);
            return;
        case EsitoMossa::finita:
            invia(c, &protocol::PARTITA_FINITA, 1);
            s.flag = 0;
            s.Ric_messaggio = 0;
            return;
        case EsitoMossa::posizione:
            invia(c, s.personaggio, sizeof s.personaggio);
            if (s.Ric_messaggio == 1) {
                invia(c, s.messaggio, std::strlen(s.messaggio));
                s.Ric_messaggio = 0;
            }
            return;
    }
}
