#include "passaggio.h"

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "campanello.h"
#include "map_generator.h"
#include "partita.h"
#include "ritorno.h"
#include "world.h"

namespace {

using Orologio = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::vector<int32_t> in_attesa GUARDED_BY(mymutex);

// Every change the waits look at rings the bell; this bound only keeps a
// missed ring from costing more than a few seconds.
constexpr auto RETE_DI_SICUREZZA = 10s;

// How often a handler waiting to be spawned looks whether its client has gone.
constexpr auto CONTROLLO_CONNESSIONE = 10s;

// The end of the wait for players still in a finished match.
Orologio::time_point limite_passaggio() REQUIRES(mymutex) { return fine_della_partita() + ATTESA_MASSIMA_PASSAGGIO; }

bool in_attesa_di_spawn(int32_t id) REQUIRES(mymutex) {
    return std::find(in_attesa.begin(), in_attesa.end(), id) != in_attesa.end();
}

}  // namespace

bool partecipa_al_passaggio(const Connessione& c, unsigned partita, bool vittoria) {
    bool finita = partita != partita_corrente() || nonvittoria == 1 || vittoria;
    return finita && (!c.persa || vittoria || !passaggio_gia_preso());
}

void entra_in_attesa(int32_t id) {
    if (!in_attesa_di_spawn(id)) in_attesa.push_back(id);
}

void esce_dall_attesa(int32_t id) {
    auto it = std::find(in_attesa.begin(), in_attesa.end(), id);
    if (it != in_attesa.end()) in_attesa.erase(it);
}

void svuota_giocatori_partita() {
    bool liberato = false;
    for (utente** link = &Ut; *link != nullptr;) {
        utente* u = *link;
        if (in_attesa_di_spawn(u->pid)) {
            link = &u->next;
            continue;
        }
        *link = u->next;
        std::free(u);
        liberato = true;
    }
    if (liberato) ++versione_Ut;
    dimentica_trattenuti();
}

void attendi(const std::function<bool()>& pronta, bool fino_al_limite) {
    for (;;) {
        unsigned visto = squilli_campanello();
        auto pausa = std::chrono::duration_cast<std::chrono::milliseconds>(RETE_DI_SICUREZZA);
        {
            Blocco lock(mymutex);
            if (pronta()) return;
            if (fino_al_limite) {
                auto resta = std::chrono::ceil<std::chrono::milliseconds>(limite_passaggio() - Orologio::now());
                pausa = std::clamp(resta, std::chrono::milliseconds(1), pausa);
            }
        }
        attendi_campanello(visto, pausa);
    }
}

bool attendi_spawn(const Connessione& c, const std::function<bool()>& spawnato) {
    for (;;) {
        unsigned visto = squilli_campanello();
        {
            Blocco lock(mymutex);
            if (spawnato()) {
                esce_dall_attesa(c.id);
                return true;
            }
        }
        if (connessione_chiusa(c)) {
            Blocco lock(mymutex);
            esce_dall_attesa(c.id);
            return false;
        }
        attendi_campanello(visto, CONTROLLO_CONNESSIONE);
    }
}

void passaggio(Connessione& c, unsigned partita, bool avvia) {
    if (avvia) {
        // Every player of the won match is logged out; logins waiting for
        // the next map keep their records.
        Blocco lock(mymutex);
        svuota_giocatori_partita();
    }
    attendi(
        [partita]() REQUIRES(mymutex) {
            // A record held for a dropped player counts as one still playing:
            // it may come back and make its move, within the time limit.
            return partita_corrente() != partita || (utenti_che_giocano == 0 && quanti_trattenuti() == 0) ||
                   Orologio::now() >= limite_passaggio();
        },
        true);
    bool nuova_mappa;
    {
        Blocco lock(mymutex);
        nuova_mappa = partita_corrente() != partita;
        // A match that nobody won (its top scorer never moved again) is
        // taken over by the first handler to get here: it ends the match
        // without a winner, logs the players out and starts the next map.
        if (!nuova_mappa && !avvia && !passaggio_gia_preso()) {
            partita_finita(protocol::Modo::Nessuno, "", 0);
            svuota_giocatori_partita();
            avvia = true;
        }
    }
    // Every finished player gets the same pause, a late one too (whose next
    // map already exists): the client reads a move's answer with one read of
    // up to 3 bytes, so the "y" must not reach it together with the "f".
    std::this_thread::sleep_for(PAUSA_PASSAGGIO);
    if (avvia) avvia_generatore();
    attendi([partita]() REQUIRES(mymutex) { return partita_corrente() != partita; });
    c.segnale_partita = invia(c, &protocol::PROSSIMA_PARTITA, 1);
}
