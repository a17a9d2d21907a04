#include "passaggio.h"

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "map_generator.h"
#include "world.h"

namespace {

using Orologio = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Guarded by mymutex.
Orologio::time_point limite_passaggio{};
std::vector<int32_t> in_attesa;

// Every change the waits look at rings the bell; this bound only keeps a
// missed ring from costing more than a few seconds.
constexpr auto RETE_DI_SICUREZZA = 10s;

bool in_attesa_di_spawn(int32_t id) { return std::find(in_attesa.begin(), in_attesa.end(), id) != in_attesa.end(); }

}  // namespace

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
}

void attendi(const std::function<bool()>& pronta, bool fino_al_limite) {
    for (;;) {
        unsigned visto = squilli_campanello();
        auto pausa = std::chrono::duration_cast<std::chrono::milliseconds>(RETE_DI_SICUREZZA);
        {
            std::lock_guard<std::mutex> lock(mymutex);
            if (pronta()) return;
            if (fino_al_limite) {
                auto resta = std::chrono::ceil<std::chrono::milliseconds>(limite_passaggio - Orologio::now());
                pausa = std::clamp(resta, std::chrono::milliseconds(1), pausa);
            }
        }
        attendi_campanello(visto, pausa);
    }
}

void passaggio(Connessione& c, unsigned partita, bool avvia) {
    attendi(
        [partita] {
            return numero_mappa != partita || utenti_che_giocano == 0 || Orologio::now() >= limite_passaggio;
        },
        true);
    bool nuova_mappa;
    {
        std::lock_guard<std::mutex> lock(mymutex);
        nuova_mappa = numero_mappa != partita;
        // A match that nobody won (its top scorer never moved again) is
        // taken over by the first handler to get here: it logs the players
        // out and starts the next map.
        if (!nuova_mappa && !avvia && passaggio_preso == 0) {
            passaggio_preso = 1;
            svuota_giocatori_partita();
            avvia = true;
        }
    }
    // Every finished player gets the same pause, a late one too (whose next
    // map already exists): the client reads a move's answer with one read of
    // up to 3 bytes, so the "y" must not reach it together with the "f".
    std::this_thread::sleep_for(PAUSA_PASSAGGIO);
    if (avvia) avvia_generatore();
    attendi([partita] { return numero_mappa != partita; });
    c.segnale_partita = invia(c, &protocol::PROSSIMA_PARTITA, 1);
}
