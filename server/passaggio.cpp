#include "passaggio.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <thread>
#include <vector>

#include "cronaca.h"
#include "map_generator.h"
#include "metriche.h"
#include "ritorno.h"
#include "world.h"

namespace {

using Orologio = std::chrono::steady_clock;
using namespace std::chrono_literals;

Orologio::time_point limite_passaggio GUARDED_BY(mymutex){};
std::vector<int32_t> in_attesa GUARDED_BY(mymutex);
unsigned numero_mappa GUARDED_BY(mymutex) = 0;
int passaggio_preso GUARDED_BY(mymutex) = 0;

// The bell and its own lock.
Mutex mutex_campanello;
std::condition_variable campanello;
unsigned squilli GUARDED_BY(mutex_campanello) = 0;

// Every change the waits look at rings the bell; this bound only keeps a
// missed ring from costing more than a few seconds.
constexpr auto RETE_DI_SICUREZZA = 10s;

// How often a handler waiting to be spawned looks whether its client has gone.
constexpr auto CONTROLLO_CONNESSIONE = 10s;

bool in_attesa_di_spawn(int32_t id) REQUIRES(mymutex) {
    return std::find(in_attesa.begin(), in_attesa.end(), id) != in_attesa.end();
}

}  // namespace

void suona_campanello() {
    {
        Blocco lock(mutex_campanello);
        ++squilli;
    }
    campanello.notify_all();
}

unsigned squilli_campanello() {
    Blocco lock(mutex_campanello);
    return squilli;
}

void attendi_campanello(unsigned visto, std::chrono::milliseconds limite) {
    Blocco lock(mutex_campanello);
    lock.attendi_per(campanello, limite, [visto]() REQUIRES(mutex_campanello) { return squilli != visto; });
}

unsigned partita_corrente() { return numero_mappa; }

void apri_nuova_partita() {
    passaggio_preso = 0;
    libera_trattenuti();
    ++numero_mappa;
    metriche::partita_iniziata();
    utenti_che_giocano = 0;
}

bool passaggio_gia_preso() { return passaggio_preso != 0; }

void partita_vinta() {
    segna_fine_partita();
    passaggio_preso = 1;
}

void entra_nella_partita(Connessione& c) {
    c.partita = numero_mappa;
    c.in_gioco = true;
    ++utenti_che_giocano;
}

void esce_dalla_partita(Connessione& c) {
    if (!c.in_gioco) return;
    if (c.partita == numero_mappa) --utenti_che_giocano;
    c.in_gioco = false;
    suona_campanello();
}

bool partecipa_al_passaggio(const Connessione& c, unsigned partita, bool vittoria) {
    bool finita = partita != numero_mappa || nonvittoria == 1 || vittoria;
    return finita && (!c.persa || vittoria || passaggio_preso == 0);
}

void segna_fine_partita() {
    if (nonvittoria == 0) limite_passaggio = Orologio::now() + ATTESA_MASSIMA_PASSAGGIO;
    nonvittoria = 1;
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
                auto resta = std::chrono::ceil<std::chrono::milliseconds>(limite_passaggio - Orologio::now());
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
            return numero_mappa != partita || (utenti_che_giocano == 0 && quanti_trattenuti() == 0) ||
                   Orologio::now() >= limite_passaggio;
        },
        true);
    bool nuova_mappa;
    {
        Blocco lock(mymutex);
        nuova_mappa = numero_mappa != partita;
        // A match that nobody won (its top scorer never moved again) is
        // taken over by the first handler to get here: it logs the players
        // out and starts the next map.
        if (!nuova_mappa && !avvia && passaggio_preso == 0) {
            passaggio_preso = 1;
            registra_esito(protocol::Modo::Nessuno, "", 0);
            svuota_giocatori_partita();
            avvia = true;
        }
    }
    // Every finished player gets the same pause, a late one too (whose next
    // map already exists): the client reads a move's answer with one read of
    // up to 3 bytes, so the "y" must not reach it together with the "f".
    std::this_thread::sleep_for(PAUSA_PASSAGGIO);
    if (avvia) avvia_generatore();
    attendi([partita]() REQUIRES(mymutex) { return numero_mappa != partita; });
    c.segnale_partita = invia(c, &protocol::PROSSIMA_PARTITA, 1);
}
