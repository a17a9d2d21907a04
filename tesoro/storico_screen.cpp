/*
 * Draws the history of recorded matches from the state, changing nothing in it. componiStorico()
 * writes the title, the keys and any notice, then either a line saying why there is no list to
 * show or the column header and the entries. componiVoci() picks the screenful that holds the
 * cursor and writes one row for each entry in it.
 */
#include "storico_screen.h"

#include <cstdio>
#include <ctime>

#include "storico_partite.h"
#include "watch.h"

namespace tesoro {

namespace {

// The first row of the list, and the rows kept below it for the notice and the keys.
constexpr int PRIMA_RIGA = 4;
constexpr int RIGHE_SOTTO = 4;

// When the match's map was made, in the terminal's local time.
std::string quando(long inizio) {
    const std::time_t t = static_cast<std::time_t>(inizio);
    std::tm locale{};
    if (localtime_r(&t, &locale) == nullptr) return "?";
    char testo[32];
    if (std::strftime(testo, sizeof testo, "%d/%m/%Y %H:%M:%S", &locale) == 0) return "?";
    return testo;
}

Colore coloreVoce(const protocol::VocePartita& v) {
    switch (v.stato) {
        case protocol::StatoVoce::InCorso: return Colore::Giallo;
        case protocol::StatoVoce::Interrotta: return Colore::Rosso;
        case protocol::StatoVoce::Conclusa: break;
    }
    return Colore::Verde;
}

void componiVoci(Griglia& g, const StoricoPartite& p) {
    // With 24 rows on the screen, 24 - 4 - 4 leaves 16 for the list, and a cursor on entry 20
    // gives 20 / 16 * 16 = 16 as the first one shown. The minimum of 1 keeps that division from
    // being by zero on a very short terminal.
    const int righe = std::max(1, g.righe() - PRIMA_RIGA - RIGHE_SOTTO);
    // The cursor stays in view: the list scrolls by whole screens.
    const std::size_t da = p.scelta / static_cast<std::size_t>(righe) * static_cast<std::size_t>(righe);
    for (int k = 0; k < righe && da + static_cast<std::size_t>(k) < p.voci.size(); ++k) {
        const std::size_t i = da + static_cast<std::size_t>(k);
        const protocol::VocePartita& v = p.voci[i];
        const bool scelta = i == p.scelta;
        char numero[32];
        snprintf(numero, sizeof numero, "%s n. %-6ld ", scelta ? ">" : " ", v.partita);
        const int r = PRIMA_RIGA + k;
        int dopo = g.scrivi(r, 1, numero, scelta ? Colore::Blu : Colore::Normale);
        dopo = g.scrivi(r, dopo, quando(v.inizio) + "  ", scelta ? Colore::Blu : Colore::Normale);
        g.scrivi(r, dopo, testoVoce(v), coloreVoce(v));
    }
}

}  // namespace

void componiStorico(Griglia& g, const Stato& s) {
    const StoricoPartite& p = s.partite;
    g.scrivi(1, 2, "Partite registrate: le più recenti del server", Colore::Verde);
    scriviStato(g, s, "frecce, w s) scegli   Invio o r) rivedi   c o Esc) indietro   ?) regole");
    // Written before the early returns below, so that a list request that failed still shows its
    // reason.
    if (!p.avviso.testo.empty()) scriviACapo(g, g.righe() - 3, 2, p.avviso.testo, p.avviso.colore, 2);
    if (!p.caricato) {
        if (p.inArrivo) g.scrivi(3, 2, "Chiedo l'elenco al server...", Colore::Giallo);
        return;
    }
    if (p.voci.empty()) {
        g.scrivi(3, 2, "Nessuna partita registrata");
        return;
    }
    g.scrivi(3, 2, "  Partita   Inizio               Esito", Colore::Blu);
    componiVoci(g, p);
}

}  // namespace tesoro
