/*
 * Draws the help screen from a fixed list of coloured paragraphs, wrapped one after another down
 * the grid until the rows run out. The bottom row is kept for the prompt, and the state passed in
 * is not used, so the page is the same whatever screen it covers.
 */
#include "rules_screen.h"

#include <string>
#include <vector>

#include "protocol.h"

namespace tesoro {

namespace {

// One paragraph and its colour; an empty testo stands for a blank row.
struct Voce {
    std::string testo;
    Colore colore;
};

// The rules as the server applies them, then the keys of every screen. The
// map's size and the match's length come from the protocol's constants, so
// the screen says what the server does.
std::vector<Voce> voci() {
    const std::string righe = std::to_string(protocol::RIGHE);
    const std::string colonne = std::to_string(protocol::COLONNE);
    const std::string durata = std::to_string(protocol::DURATA_PARTITA);
    return {
        {"Regole della caccia al tesoro", Colore::Verde},
        {"", Colore::Normale},
        {"- La mappa ha " + righe + " righe e " + colonne +
             " colonne. Le coordinate si scrivono [riga][colonna]: prima la riga (0 in alto), poi la colonna (0 "
             "a sinistra).",
         Colore::Normale},
        {"- Gli indizi vanno presi in ordine: 0, 1, 2, 3, poi il tesoro. Il testo di ogni indizio dice dove si "
         "trova il seguente; quello del 3 dice dove si trova il tesoro.",
         Colore::Normale},
        {"- Un indizio si mostra solo a chi ha già preso quello prima (lo 0 a tutti): per gli altri la sua cella "
         "è vuota e ci si cammina sopra.",
         Colore::Normale},
        {"- Il tesoro si prende solo con l'indizio 3: chi lo raggiunge vince la partita.", Colore::Normale},
        {"- Dopo " + durata +
             " secondi il tempo scade: vince chi ha più indizi; a pari indizi vince chi è entrato per ultimo.",
         Colore::Normale},
        {"- Ostacoli (#) e altri giocatori (@) bloccano la strada.", Colore::Normale},
        {"", Colore::Normale},
        {"Tasti", Colore::Blu},
        {"In partita: w a s d, frecce, h j k l, z q) muovi   c) menu   ?) regole", Colore::Normale},
        {"Menu: a) nuovo account  b) login  g) guarda la partita  v) classifica  c) esci", Colore::Normale},
        {"Partiti dall'elenco dei mondi: m) al menu torna ai mondi", Colore::Normale},
        {"Guarda la partita e classifica: c o Esc) torna al menu", Colore::Normale},
        {"Menu e classifica: p) partite registrate (frecce, w s, Invio o r, c o Esc)", Colore::Normale},
        {"Partita rivista: spazio pausa  + -) velocita'  n) passo  f) nebbia  q) esci", Colore::Normale},
    };
}

}  // namespace

void componiRegole(Griglia& g, const Stato&) {
    // Built on the first call and kept, since the texts depend only on constants.
    static const std::vector<Voce> kRegole = voci();
    int r = 1;
    // The last row rules may use: on 24 rows it is 22, leaving 23 to the prompt.
    const int ultima = g.righe() - 2;
    for (const Voce& v : kRegole) {
        if (r > ultima) break;
        if (v.testo.empty()) {
            // Advanced by hand, because scriviACapo uses no rows for an empty text and the gap
            // would vanish.
            ++r;
            continue;
        }
        // The last argument is the number of rows left: from row 20 with ultima 22 it is 3. A
        // paragraph that needs more loses its tail instead of running into the prompt.
        r += scriviACapo(g, r, 2, v.testo, v.colore, ultima - r + 1);
    }
    g.scrivi(g.righe() - 1, 0, "Premi un tasto per tornare");
}

}  // namespace tesoro
