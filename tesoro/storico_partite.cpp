/*
 * Runs the history of recorded matches as changes to the state, with the sending left to the
 * caller. apriStorico() empties the history and marks a request as on its way; the answer to
 * richiestaElenco() goes to elencoArrivato(), which fills the list. tastoStorico() then moves the
 * cursor or asks for a recording, whose answer registrazioneArrivata() turns into a replay. The
 * flag inArrivo ties these steps together: it is raised for a request and lowered by letta() or
 * storicoPerso(), so a request that ended without either would block the next one.
 */
#include "storico_partite.h"

#include <curses.h>

#include <optional>

#include "rivedi.h"
#include "watch.h"

namespace tesoro {

namespace {

constexpr int TASTO_ESC = 27;

// An answer that is not the format: the server offers no recorded matches
// (one that does not know the request closes without a word).
std::string senzaRisposta(const std::string& testo, const std::string& errore) {
    return testo.empty() ? "il server non offre le partite registrate" : errore;
}

// The answer, when it is of the kind asked for; otherwise the history says
// why there is none (mancato: what could not be had) and nullopt.
std::optional<protocol::RispostaPartite> letta(StoricoPartite& p, const std::string& testo,
                                               protocol::RispostaPartite::Tipo attesa, const std::string& mancato) {
    // Lowered before the text is read, so that a refusal or an unreadable answer also leaves the
    // player free to ask again.
    p.inArrivo = false;
    std::string errore;
    auto r = protocol::leggi_risposta_partite(testo, errore);
    if (r && r->tipo == protocol::RispostaPartite::Tipo::Rifiuto) {
        p.avviso = {"Il server rifiuta: " + r->motivo, Colore::Rosso};
        return std::nullopt;
    }
    if (!r || r->tipo != attesa) {
        p.avviso = {mancato + ": " + senzaRisposta(testo, errore), Colore::Rosso};
        return std::nullopt;
    }
    p.avviso = {};
    return r;
}

}  // namespace

std::string richiestaElenco() { return std::string(1, protocol::ELENCO_PARTITE); }

std::string richiestaScelta(const Stato& s) {
    // Covers the empty list too: the cursor is then 0 and so is the size.
    if (s.partite.scelta >= s.partite.voci.size()) return "";
    return std::string(1, protocol::RIVEDI_PARTITA) + s.partite.voci[s.partite.scelta].id;
}

void apriStorico(Stato& s) {
    s.fase = Fase::Partite;
    s.partite = StoricoPartite{};
    s.partite.inArrivo = true;
    s.rivista.reset();
}

AzioneStorico tastoStorico(Stato& s, int k) {
    StoricoPartite& p = s.partite;
    switch (k) {
        case 'c':
        case 'C':
        case TASTO_ESC: return AzioneStorico::Indietro;
        case KEY_UP:
        case 'w':
        case 'k':
            if (p.scelta > 0) --p.scelta;
            return AzioneStorico::Nessuna;
        case KEY_DOWN:
        case 's':
        case 'j':
            // Adding to the cursor rather than subtracting from the size keeps an empty list
            // right: 1 < 0 is false, while an unsigned 0 - 1 would wrap to a huge number.
            if (p.scelta + 1 < p.voci.size()) ++p.scelta;
            return AzioneStorico::Nessuna;
        case '\n':
        case '\r':
        case KEY_ENTER:
        case 'r':
        case 'R':
            // One request at a time: a key while one is on its way does nothing.
            if (p.inArrivo || p.scelta >= p.voci.size()) return AzioneStorico::Nessuna;
            p.inArrivo = true;
            p.avviso = {"Scarico la partita n. " + std::to_string(p.voci[p.scelta].partita) + "...", Colore::Giallo};
            return AzioneStorico::Rivedi;
        default: return AzioneStorico::Nessuna;
    }
}

void elencoArrivato(Stato& s, const std::string& testo) {
    auto r = letta(s.partite, testo, protocol::RispostaPartite::Tipo::Elenco, "Nessun elenco");
    if (!r) return;
    s.partite.voci = std::move(r->voci);
    s.partite.scelta = 0;
    s.partite.caricato = true;
}

void registrazioneArrivata(Stato& s, const std::string& testo) {
    auto r = letta(s.partite, testo, protocol::RispostaPartite::Tipo::Registrazione, "Partita non ricevuta");
    if (!r) return;
    std::string errore;
    // The right kind of answer can still carry a body that does not parse; the phase is then left
    // alone, so the history stays up with the notice.
    auto partita = protocol::leggi_registrazione(r->corpo, errore);
    if (!partita) {
        s.partite.avviso = {"Partita non leggibile: " + errore, Colore::Rosso};
        return;
    }
    // The replay is in place before the phase changes, so Fase::Rivedi is not entered from here
    // without a match to play.
    s.rivista = std::make_shared<Riproduzione>(std::move(*partita));
    s.fase = Fase::Rivedi;
}

void storicoPerso(Stato& s, const std::string& perche) {
    s.partite.inArrivo = false;
    s.partite.avviso = {"Richiesta non riuscita: " + perche, Colore::Rosso};
}

std::string testoVoce(const protocol::VocePartita& v) {
    switch (v.stato) {
        case protocol::StatoVoce::InCorso: return "in corso";
        case protocol::StatoVoce::Interrotta: return "interrotta";
        case protocol::StatoVoce::Conclusa: break;
    }
    return testoEsito(v.esito, false).testo;
}

}  // namespace tesoro
