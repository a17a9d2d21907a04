#include "sessione.h"

#include <random>
#include <string>

#include "protocol.h"
#include "strategia.h"

namespace bot {

namespace {

using namespace std::chrono_literals;

enum class Fase { Sportello, InGioco, FinePartita };

class Sessione {
 public:
    Sessione(const Impostazioni& imp, Canale canale)
        : imp_(imp), nick_(imp.nick), canale_(std::move(canale)), strategia_(imp.seme, imp.stile), caso_(imp.seme) {}

    Bilancio esegui() {
        if (!registra()) return chiudi();
        while (entra() && gioca_partita()) {
            if (imp_.partite_max > 0 && bilancio_.partite >= imp_.partite_max) break;
            if (!canale_.attendi_prossima(imp_.limite_prossima)) {
                fallisci("nessun segnale di nuova partita");
                break;
            }
            fase_ = Fase::Sportello;
        }
        return chiudi();
    }

 private:
    void fallisci(const char* perche) {
        if (canale_.fermato()) bilancio_.fermato = true;
        else if (bilancio_.errore.empty()) bilancio_.errore = perche;
    }

    // Registers the account. A kept account that is refused is one an earlier
    // run registered: the login then tells whether the password still fits.
    // Otherwise a nickname already taken (an earlier bot whose process number
    // came round again) gets a random suffix.
    bool registra() {
        for (int tentativo = 0; tentativo < 5; ++tentativo) {
            char r = canale_.registra(nick_, imp_.password, imp_.limite_risposta);
            if (r == protocol::RISPOSTA_SI) return true;
            if (r == protocol::RISPOSTA_NO && imp_.account_fisso) return true;
            if (r != protocol::RISPOSTA_NO) break;
            nick_ = imp_.nick + "-" + std::to_string(caso_() % 100000);
        }
        fallisci("registrazione non riuscita");
        return false;
    }

    // Logs in, waiting while the nickname is still listed from the last match.
    bool entra() {
        for (int tentativo = 0; tentativo < 30; ++tentativo) {
            char r = canale_.login(nick_, imp_.password, imp_.limite_risposta);
            if (r == protocol::RISPOSTA_SI) {
                Punto spawn;
                if (!canale_.spawn(spawn, imp_.limite_risposta)) break;
                strategia_.nuova_partita(spawn);
                fase_ = Fase::InGioco;
                return true;
            }
            if (r != protocol::RISPOSTA_GIA_ONLINE) {
                fallisci(r == protocol::RISPOSTA_NO ? "credenziali rifiutate" : "login senza risposta");
                return false;
            }
            if (!canale_.pausa(1s)) break;
        }
        fallisci("login non riuscito");
        return false;
    }

    Millis pausa_mossa() {
        auto lo = imp_.pausa_min.count(), hi = imp_.pausa_max.count();
        if (hi <= lo) return Millis(lo);
        return Millis(std::uniform_int_distribution<long>(lo, hi)(caso_));
    }

    // Plays until the match ends for this bot; false when the session ends.
    bool gioca_partita() {
        for (;;) {
            if (!canale_.pausa(pausa_mossa())) return false;
            char tasto = strategia_.scegli_tasto();
            Risposta r;
            if (!canale_.mossa(tasto, strategia_.posizione(), r, imp_.limite_risposta)) {
                fallisci("risposta alla mossa mancante");
                return false;
            }
            ++bilancio_.mosse;
            int letti_prima = strategia_.catena().letti();
            strategia_.applica(tasto, r);
            bilancio_.indizi_letti += strategia_.catena().letti() - letti_prima;
            if (r.tipo != Risposta::Tipo::Posizione) {
                fase_ = Fase::FinePartita;
                ++bilancio_.partite;
                if (r.tipo == Risposta::Tipo::Vittoria) ++bilancio_.vittorie;
                return true;
            }
        }
    }

    // Leaves the game as the terminal client does when it is stopped: the
    // leave command with the current position (also during the end-of-match
    // wait), then the abnormal-exit notice.
    Bilancio chiudi() {
        if (canale_.fermato()) bilancio_.fermato = true;
        if (fase_ != Fase::Sportello) canale_.esci_dal_gioco(strategia_.posizione());
        canale_.uscita_anomala();
        return bilancio_;
    }

    const Impostazioni& imp_;
    std::string nick_;
    Canale canale_;
    Strategia strategia_;
    std::mt19937 caso_;
    Fase fase_ = Fase::Sportello;
    Bilancio bilancio_;
};

}  // namespace

Bilancio gioca(const Impostazioni& imp) {
    auto canale = Canale::connetti(imp.host, imp.porta, imp.fd_stop);
    if (!canale) {
        Bilancio b;
        b.errore = "connessione non riuscita";
        return b;
    }
    return Sessione(imp, std::move(*canale)).esegui();
}

}  // namespace bot
