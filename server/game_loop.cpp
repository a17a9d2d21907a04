#include "game_loop.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "casuale.h"
#include "event_log.h"
#include "formati.h"
#include "messaggi.h"
#include "moves.h"
#include "partita.h"
#include "passaggio.h"
#include "registro.h"
#include "ritorno.h"
#include "uscita.h"
#include "world.h"

namespace {

bool cella_libera_disponibile() REQUIRES(mymutex) {
    for (int r = 0; r < 19; ++r) {
        for (int c = 0; c < 19; ++c) {
            if (mappa[r][c] == protocol::CELLA_LIBERA) return true;
        }
    }
    return false;
}

// The player's own record, as found in an earlier hold of mymutex.
struct MioRecord {
    utente* u = nullptr;
    unsigned versione = 0;
    bool cercato = false;
};

// Records the player's position in the record this handler added. The walk
// of the player list (whose records other cores keep writing) is made again
// only after a record has been freed.
void registra_posizione(const Connessione& c, MioRecord& mio, int riga, int colonna) REQUIRES(mymutex) {
    if (!mio.cercato || mio.versione != versione_Ut) {
        mio.u = getNode(c.id, Ut);
        mio.versione = versione_Ut;
        mio.cercato = true;
    }
    if (mio.u != nullptr) {
        mio.u->x = riga;
        mio.u->y = colonna;
        mio.u->in_campo = true;
    }
}

// The spawn message, kept as the handler's last answer: the player's cell.
void metti_in_campo(StatoGioco& s, int riga, int colonna) {
    const auto spawn = protocol::posizione(riga, colonna, protocol::CELLA_GIOCATORE);
    std::memcpy(s.personaggio, spawn.data(), sizeof s.personaggio);
}

// Spawns the player if its match can take it: a map exists, its match is
// running, and a cell of rows and columns 0 to 18 is free. From then on the
// handler is in the game of this match, and its record holds the spawn
// cell.
// A login that took back a held record is spawned at the record's cell,
// with its score and clues, while that record is still listed in its match;
// the match may have reached its time-out meanwhile, and the player's next
// move is judged by it as every other.
bool riprendi_cella(Connessione& c, StatoGioco& s, MioRecord& mio) REQUIRES(mymutex) {
    if (!c.ripresa.attiva) return false;
    utente* u = getNode(c.id, Ut);
    if (u == nullptr || !u->in_campo || c.ripresa.partita != partita_corrente()) {
        conclude_ripresa(c, partita_corrente());
        return false;
    }
    metti_in_campo(s, u->x, u->y);
    s.partita = partita_corrente();
    // Counted in the game before it stops counting as held.
    entra_nella_partita(c);
    conclude_ripresa(c, partita_corrente());
    registra_posizione(c, mio, u->x, u->y);
    registra_atto(protocol::Atto::Torna, *u);
    return true;
}

bool prova_spawn(Connessione& c, StatoGioco& s, MioRecord& mio) REQUIRES(mymutex) {
    if (riprendi_cella(c, s, mio)) return true;
    if (partita_corrente() == 0 || nonvittoria != 0 || !cella_libera_disponibile()) return false;
    int r, k;
    do {
        r = estrai_coordinata();
        k = estrai_coordinata();
    } while (mappa[r][k] != protocol::CELLA_LIBERA);
    mappa[r][k] = protocol::CELLA_GIOCATORE;
    metti_in_campo(s, r, k);
    s.partita = partita_corrente();
    entra_nella_partita(c);
    registra_posizione(c, mio, r, k);
    if (mio.u != nullptr) registra_atto(protocol::Atto::Entra, *mio.u);
    return true;
}

// Places the player on a random free cell. Before the first map, while a
// finished match waits for the next map, or on a full map, the handler
// sleeps on the bell, outside the lock and not counted in the game, until
// it can be spawned: on this map when a cell frees up, else on the next.
// False when the client went away meanwhile.
bool spawn(Connessione& c, StatoGioco& s, MioRecord& mio) EXCLUDES(mymutex) {
    {
        Blocco lock(mymutex);
        if (prova_spawn(c, s, mio)) return true;
        entra_in_attesa(c.id);
    }
    return attendi_spawn(c, [&]() REQUIRES(mymutex) { return prova_spawn(c, s, mio); });
}

int riga_di(const StatoGioco& s) { return protocol::coordinata(s.personaggio[0]); }
int colonna_di(const StatoGioco& s) { return protocol::coordinata(s.personaggio[1]); }

// Clears the player's "O", but only on the map of its own match: on a newer
// map that cell belongs to someone else.
void libera_cella_giocatore(const StatoGioco& s) REQUIRES(mymutex) {
    if (s.partita != partita_corrente()) return;
    if (cella(riga_di(s), colonna_di(s)) == protocol::CELLA_GIOCATORE)
        imposta_cella(riga_di(s), colonna_di(s), protocol::CELLA_LIBERA);
}

void info_utenti(Connessione& c) EXCLUDES(mymutex) {
    char lista[protocol::LUNG_INFO_UTENTI];
    std::size_t lung;
    {
        Blocco lock(mymutex);
        lung = testo_info_utenti(lista, sizeof lista);
    }
    invia(c, lista, lung);
}

void tempo(Connessione& c) EXCLUDES(mymutex) {
    int32_t tempo_loc;
    {
        Blocco lock(mymutex);
        tempo_loc = tempoGioco;
    }
    const auto risposta = protocol::risposta_tempo(tempo_loc);
    invia(c, risposta.data(), risposta.size());
}

// The record of the player Nick that this connection added, if it is still
// listed.
const utente* record_di(const Connessione& c, const char* Nick) REQUIRES(mymutex) {
    for (const utente* u = Ut; u != nullptr; u = u->next) {
        if (u->pid == c.id && std::strcmp(u->nick, Nick) == 0) return u;
    }
    return nullptr;
}

void esci_dal_gioco(const Connessione& c, StatoGioco& s, const char* Nick) EXCLUDES(mymutex) {
    char data[LUNG_DATA];
    DataNow(data);
    char nome[4 * protocol::LUNG_NICK];
    testo_per_log(nome, sizeof nome, Nick);
    char riga[sizeof nome + LUNG_DATA + 64];
    snprintf(riga, sizeof riga, storico::DISCONNESSO, nome, data);
    {
        Blocco lock(mymutex);
        libera_cella_giocatore(s);
        // Only this connection's own record: once a finished match has
        // logged its players out, another connection may hold the nickname.
        if (const utente* u = record_di(c, Nick)) {
            if (s.partita == partita_corrente()) registra_atto(protocol::Atto::Esce, *u);
            Ut = EliminaScollegato(Ut, Nick);
        }
    }
    stampaLog(fdlog, riga);
    s.flag = 0;
}

// One move in one hold of mymutex: the move is decided, its answer chosen,
// and the new position recorded for the users-info list; the answer is sent
// after the lock is let go.
void muovi(Connessione& c, StatoGioco& s, MioRecord& mio, const char* Nick, char tasto) EXCLUDES(mymutex) {
    EsitoMossa esito = EsitoMossa::finita;
    {
        Blocco lock(mymutex);
        // When the hand-over went on without this player and a newer map
        // exists, its match is over and its move touches nothing.
        if (s.partita == partita_corrente()) {
            const int r0 = riga_di(s);
            const int c0 = colonna_di(s);
            decidi_mossa(s, Nick, tasto);
            esito = esito_mossa(s);
            if (esito == EsitoMossa::posizione) {
                registra_posizione(c, mio, riga_di(s), colonna_di(s));
                // A move that changed nothing (a bump, no clue read) changes
                // nothing in a replay either: it is not recorded.
                const bool mosso = riga_di(s) != r0 || colonna_di(s) != c0 || s.Ric_messaggio == 1;
                if (mosso && mio.u != nullptr) registra_atto(protocol::Atto::Mossa, *mio.u);
            }
        }
    }
    rispondi_mossa(c, s, esito);
}

// A move is resolved from the handler's own record of the position: the
// row and column the command carries are not read.
void esegui_comando(Connessione& c, StatoGioco& s, MioRecord& mio, const char* Nick, const protocol::Comando& cmd)
    EXCLUDES(mymutex) {
    switch (cmd.tipo) {
        case protocol::TipoComando::Mossa: muovi(c, s, mio, Nick, cmd.tasto); break;
        case protocol::TipoComando::InfoUtenti: info_utenti(c); break;
        case protocol::TipoComando::Tempo: tempo(c); break;
        case protocol::TipoComando::Esci: esci_dal_gioco(c, s, Nick); break;
        case protocol::TipoComando::Ignoto: s.flag = 0; break;
    }
    if (c.persa) s.flag = 0;
}

void registra_attesa_ritorno(const char* Nick) {
    char data[LUNG_DATA];
    DataNow(data);
    char nome[4 * protocol::LUNG_NICK];
    testo_per_log(nome, sizeof nome, Nick);
    char riga[sizeof nome + LUNG_DATA + 64];
    snprintf(riga, sizeof riga, storico::IN_ATTESA_DI_RITORNO, nome, data);
    stampaLog(fdlog, riga);
}

// Leaves the game loop: clears the player's cell, stops counting this
// handler in its match, and takes the players of a lost connection out of
// the list, but for a running match the record of this loop's player, which
// is held for its grace time. Tells whether the handler takes part in the
// hand-over.
bool lascia_il_gioco(Connessione& c, const StatoGioco& s, const char* Nick) EXCLUDES(mymutex) {
    bool trattenuto = false;
    bool partecipa = false;
    {
        Blocco lock(mymutex);
        trattenuto = c.persa && s.vittoria == 0 && partita_in_corso(s.partita) &&
                     trattieni_record(c, riga_di(s), colonna_di(s));
        if (!trattenuto) libera_cella_giocatore(s);
        const utente* u = getNode(c.id, Ut);
        if (c.persa && !trattenuto && u != nullptr && s.partita == partita_corrente() && nonvittoria == 0)
            registra_atto(protocol::Atto::Esce, *u);
        esce_dalla_partita(c);
        if (c.persa) togli_connessione(c);
        partecipa = partecipa_al_passaggio(c, s.partita, s.vittoria == 1);
    }
    if (trattenuto) registra_attesa_ritorno(Nick);
    return partecipa;
}

}  // namespace

std::size_t testo_info_utenti(char* lista, std::size_t n) {
    std::memset(lista, 0, n);
    std::size_t lung = 0;
    for (const utente* u = Ut; u != nullptr; u = u->next) {
        char riga[protocol::LUNG_NICK + 200];
        // A record held for a dropped player says so after its clues.
        const int l = protocol::scrivi_riga_info(riga, sizeof riga, u->nick, u->x, u->y, u->punteggio[0], u->assente);
        if (l < 0) continue;
        // The list keeps its order: it ends at the first line that does not fit.
        if (lung + static_cast<std::size_t>(l) > n - 1) break;
        std::memcpy(lista + lung, riga, static_cast<std::size_t>(l));
        lung += static_cast<std::size_t>(l);
    }
    if (lung == 0 && n > 1) lista[lung++] = '\n';
    return lung;
}

void gioco(Connessione& c, const char* Nick) {
    StatoGioco s;
    MioRecord mio;
    if (!spawn(c, s, mio)) {
        c.persa = true;
        return;
    }
    invia(c, s.personaggio, sizeof s.personaggio);
    if (c.persa) s.flag = 0;

    while (s.flag == 1) {
        const ssize_t letti = ricevi(c, s.nuova_posizione, sizeof s.nuova_posizione);
        if (letti <= 0) {
            s.flag = 0;
            break;
        }
        esegui_comando(c, s, mio, Nick, protocol::leggi_comando(s.nuova_posizione, static_cast<std::size_t>(letti)));
    }

    if (lascia_il_gioco(c, s, Nick)) passaggio(c, s.partita, s.vittoria == 1);
}
