/*
 * Turns the live world list into a grid of coloured text, built anew on each call and keeping no
 * state between calls. An open help flag replaces the whole list with the help text; otherwise the
 * worlds are laid out in the order the list gives, scrolled around the chosen one. A world's state
 * alone picks its colour, and its last frame is read only when that state is Vivo.
 */
#include "worlds_screen.h"

#include <algorithm>
#include <cstdio>

#include "protocol.h"

namespace tesoro {

namespace {

constexpr int PRIMA_RIGA = 4;  // the first world's row
constexpr int COLONNA_NOME = 4;
// Two columns stay free after a name of the greatest length.
constexpr int COLONNA_STATO = COLONNA_NOME + static_cast<int>(protocol::MONDO_NOME_MAX) + 2;

std::string partita(const protocol::Istantanea& s) {
    char buf[96];
    switch (s.stato) {
        case protocol::StatoPartita::InCorso:
            // Seconds are padded to two digits: 125 gives 2:05. snprintf cuts at the buffer's
            // size.
            snprintf(buf, sizeof buf, "partita %ld in corso %d:%02d", s.partita, s.secondi / 60, s.secondi % 60);
            return buf;
        case protocol::StatoPartita::Finita: snprintf(buf, sizeof buf, "partita %ld finita", s.partita); return buf;
        case protocol::StatoPartita::Attesa: break;
    }
    return "in attesa della prima partita";
}

Colore colore(StatoMondo s) {
    switch (s) {
        case StatoMondo::Vivo: return Colore::Verde;
        case StatoMondo::Pieno: return Colore::Giallo;
        case StatoMondo::Attesa: return Colore::Normale;
        case StatoMondo::Giu: break;
    }
    // Giu leaves the switch to end here, as would a value outside the enum.
    return Colore::Rosso;
}

constexpr const char* kAiuto[] = {
    "I mondi",
    "",
    "Ogni mondo è un server di gioco a sé: la sua mappa, la sua partita, i suoi account.",
    "Un account fatto in un mondo vale solo in quel mondo.",
    "L'elenco mostra per ogni mondo i giocatori in partita e l'orologio, dal vivo; i mondi più",
    "pieni per primi, perché lì si gioca; quelli che non rispondono in fondo.",
    "",
    "frecce, w s, j k) scegli   Invio) entra nel mondo e gioca   g) guarda la sua partita",
    "?) questo aiuto   q, c o Esc) esci",
    "Dal menu di un mondo, m) torna a questo elenco.",
};

// Row 1 holds the title, the only green line; the last row is kept for the prompt, so text that
// doesn't fit above it is dropped.
void componiAiuto(Griglia& g) {
    int r = 1;
    for (const char* riga : kAiuto) {
        if (r >= g.righe() - 1) break;
        r += scriviACapo(g, r, 2, riga, r == 1 ? Colore::Verde : Colore::Normale, g.righe() - 1 - r);
        // An empty entry moves down one row here, besides what the call above returned.
        if (riga[0] == '\0') ++r;
    }
    g.scrivi(g.righe() - 1, 0, "Premi un tasto per tornare");
}

}  // namespace

std::string descriviMondo(const MondoVivo& m) {
    switch (m.stato) {
        case StatoMondo::Attesa: return "...";
        case StatoMondo::Giu: return "non risponde";
        case StatoMondo::Pieno: return "pieno: si gioca, non si guarda";
        case StatoMondo::Vivo: break;
    }
    const std::size_t n = m.ultima.giocatori.size();
    return std::to_string(n) + (n == 1 ? " giocatore   " : " giocatori   ") + partita(m.ultima);
}

Griglia componiMondi(const ElencoVivo& elenco, int righe, int colonne) {
    Griglia g(std::max(righe, 1), std::max(colonne, 1));
    if (elenco.aiuto) {
        componiAiuto(g);
        return g;
    }
    g.scrivi(1, 2, "Caccia al tesoro: scegli un mondo", Colore::Verde);
    g.scrivi(2, COLONNA_NOME, "Mondo", Colore::Blu);
    g.scrivi(2, COLONNA_STATO, "Giocatori e partita", Colore::Blu);
    const std::vector<std::size_t> ordine = elenco.ordine();
    // As many lines as fit; the list scrolls to keep the cursor in view.
    const int spazio = std::max(1, g.righe() - PRIMA_RIGA - 3);
    const auto dove = std::find(ordine.begin(), ordine.end(), elenco.scelto());
    // If the chosen world is not in the order, the view starts at the top and no row gets the
    // cursor.
    const int posizione = dove == ordine.end() ? 0 : static_cast<int>(dove - ordine.begin());
    // Scrolls just enough to put the cursor on the last visible line: with 24 rows spazio is 17,
    // so position 20 gives primo 4 and shows entries 4 to 20.
    const int primo = std::max(0, posizione - spazio + 1);
    for (int k = 0; k < spazio && primo + k < static_cast<int>(ordine.size()); ++k) {
        const int n = primo + k;
        const std::size_t i = ordine[static_cast<std::size_t>(n)];
        const MondoVivo& m = elenco.mondo(i);
        const int r = PRIMA_RIGA + k;
        // Compares world indices, not places in the order, so the mark follows the world when the
        // order changes.
        const bool cursore = i == elenco.scelto();
        if (cursore) g.scrivi(r, 1, ">", Colore::Blu);
        g.scrivi(r, COLONNA_NOME, m.mondo.nome, cursore ? Colore::Blu : Colore::Normale);
        g.scrivi(r, COLONNA_STATO, descriviMondo(m), colore(m.stato));
    }
    // Shown only when some worlds are out of view, on the row right under the list; with 24 rows
    // that is row 21, above the notice on 22 and the keys on 23.
    if (ordine.size() > static_cast<std::size_t>(spazio))
        g.scrivi(PRIMA_RIGA + spazio, COLONNA_NOME,
                 std::to_string(posizione + 1) + " di " + std::to_string(ordine.size()) + " mondi");
    g.scrivi(g.righe() - 2, 2, elenco.avviso, Colore::Rosso);
    g.scrivi(g.righe() - 1, 0, "frecce) scegli  Invio) gioca  g) guarda  ?) aiuto  q) esci");
    return g;
}

}  // namespace tesoro
