/*
 * Draws two screens out of the last frame of the feed: the watched match and the standings. Both
 * write a title and the status line, then let senzaFeed() decide whether there are contents to
 * show or a message in their place. The watched match also has the map, with the players' glyphs
 * written over it, and a panel whose blocks start on fixed rows, so a block that grows would run
 * into the one below. The state is only read; all output goes into the Griglia.
 */
#include "watch_screen.h"

#include <algorithm>
#include <cstdio>

#include "protocol.h"
#include "watch.h"

namespace tesoro {

namespace {

constexpr int RIGHE_GIOCATORI = 5;
constexpr std::size_t NICK_NEL_PANNELLO = 16;
constexpr std::size_t NICK_IN_CLASSIFICA = 14;
// Where the numbers of a standings row of the watch panel start.
constexpr int COLONNA_NUMERI = PANNELLO_COLONNA + 20;

// A cell of the map of a finished match, as the feed writes it.
Cella glifoFinita(char cella) {
    Cella glifo;
    glifo.testo[0] = ' ';
    switch (cella) {
        case protocol::FEED_OSTACOLO:
            glifo.testo[0] = '#';
            glifo.colore = Colore::Rosso;
            break;
        case protocol::FEED_TESORO:
            glifo.testo[0] = '@';
            glifo.colore = Colore::Giallo;
            break;
        case '0':
        case '1':
        case '2':
        case '3':
            glifo.testo[0] = cella;
            glifo.colore = Colore::Verde;
            break;
        // An unlisted character stays a blank in the default colour.
        default: break;
    }
    return glifo;
}

// The grid: empty cells while the match runs (the feed tells no more), the
// whole map once it is over, and every player's glyph over it.
void componiGriglia(Griglia& g, const Stato& s) {
    const protocol::Istantanea& o = s.osservata;
    componiMappaVuota(g);
    // The row count is checked because the loop below indexes o.mappa by map row; with any other
    // count the grid is drawn as if the match were still running.
    const bool mappaIntera = o.stato == protocol::StatoPartita::Finita &&
                             o.mappa.size() == static_cast<std::size_t>(protocol::RIGHE);
    for (int r = 0; r < protocol::RIGHE; ++r) {
        const std::string* riga = mappaIntera ? &o.mappa[static_cast<std::size_t>(r)] : nullptr;
        for (int c = 0; c < protocol::COLONNE; ++c) {
            Cella glifo;
            glifo.testo[0] = '.';
            // A row shorter than the map leaves dots in its missing cells instead of being read
            // past its end.
            if (riga != nullptr && static_cast<std::size_t>(c) < riga->size()) {
                glifo = glifoFinita((*riga)[static_cast<std::size_t>(c)]);
            }
            // Each map cell takes two screen columns: map column 3 is written at MAPPA_COLONNA +
            // 6. The players below use the same step.
            g.scrivi(MAPPA_RIGA + r, MAPPA_COLONNA + 2 * c, glifo.testo, glifo.colore);
        }
    }
    for (const protocol::GiocatoreFeed& p : o.giocatori) {
        // A position off the map would land on some other part of the screen, so that player is
        // left out of the grid; the panel still lists it.
        if (!protocol::dentro_mappa(p.riga, p.colonna)) continue;
        g.scrivi(MAPPA_RIGA + p.riga, MAPPA_COLONNA + 2 * p.colonna, std::string(1, glifoDi(s.glifi, p.nick)),
                 Colore::Magenta);
    }
}

// The clock has run out but nobody has moved since: the next move ends it.
bool scaduta(const protocol::Istantanea& o) {
    return o.stato == protocol::StatoPartita::InCorso && o.secondi >= protocol::DURATA_PARTITA;
}

std::string orologio(const protocol::Istantanea& o) {
    char riga[64];
    switch (o.stato) {
        case protocol::StatoPartita::InCorso:
            // Testing this first means the subtraction below runs only while secondi is under
            // DURATA_PARTITA, so the time left shown is at least 1 s.
            if (scaduta(o)) snprintf(riga, sizeof riga, "Partita %ld - tempo scaduto", o.partita);
            else
                snprintf(riga, sizeof riga, "Partita %ld - tempo rimasto: %d s", o.partita,
                         protocol::DURATA_PARTITA - o.secondi);
            break;
        case protocol::StatoPartita::Finita: snprintf(riga, sizeof riga, "Partita %ld finita", o.partita); break;
        case protocol::StatoPartita::Attesa: snprintf(riga, sizeof riga, "Nessuna partita ancora"); break;
    }
    return riga;
}

void componiGiocatori(Griglia& g, const Stato& s, int r) {
    const int c = PANNELLO_COLONNA;
    const auto& giocatori = s.osservata.giocatori;
    // Past the clock's end the heading says what the next move does.
    if (scaduta(s.osservata)) g.scrivi(r, c, "Chi muove ora chiude la partita:", Colore::Rosso);
    else g.scrivi(r, c, "Giocatori (indizi, posizione):", Colore::Blu);
    if (giocatori.empty()) g.scrivi(r + 1, c, "nessuno");
    int mostrati = 0;
    for (const protocol::GiocatoreFeed& p : giocatori) {
        // The last row is given up to the count only when the players do not fit. Five players
        // fill the five rows; with seven, four are shown and the fifth row says "... e altri 3".
        if (mostrati == RIGHE_GIOCATORI - 1 && static_cast<int>(giocatori.size()) > RIGHE_GIOCATORI) {
            g.scrivi(r + 1 + mostrati, c, "... e altri " + std::to_string(giocatori.size() - mostrati));
            break;
        }
        char coda[48];
        snprintf(coda, sizeof coda, " %d [%d][%d]%s", p.indizi, p.riga, p.colonna, p.assente >= 0 ? " assente" : "");
        int dopo = g.scrivi(r + 1 + mostrati, c, std::string(1, glifoDi(s.glifi, p.nick)) + " ", Colore::Magenta);
        // The nickname is decoded before it is cut, so the limit counts real characters and cannot
        // split an escape. The glyph above is looked up by the nickname as the feed wrote it.
        dopo = g.scrivi(r + 1 + mostrati, dopo, nickBreve(nickDalFeed(p.nick), NICK_NEL_PANNELLO));
        g.scrivi(r + 1 + mostrati, dopo, coda);
        ++mostrati;
    }
}

// Rows of the standings from row r on, at most n of them.
void componiVoci(Griglia& g, const Stato& s, int r, int c, int n) {
    int k = 0;
    for (const protocol::VoceClassifica& v : s.osservata.classifica) {
        if (k >= n) break;
        char numeri[64];
        snprintf(numeri, sizeof numeri, "%3ld %3ld %3ld", v.tesoro + v.tempo, v.tesoro, v.tempo);
        char posto[16];
        snprintf(posto, sizeof posto, "%2d. ", k + 1);
        const std::string nick = nickBreve(nickDalFeed(v.nick), NICK_IN_CLASSIFICA);
        int dopo = g.scrivi(r + k, c, posto);
        dopo = g.scrivi(r + k, dopo, nick);
        // The place takes 4 columns and the nickname up to 14 characters, which normally ends
        // before the numbers at 20. Should the text run further, the numbers move right and keep
        // one blank before them.
        g.scrivi(r + k, std::max(dopo + 1, COLONNA_NUMERI), numeri);
        ++k;
    }
    if (k == 0) g.scrivi(r, c, "ancora nessuna vittoria");
}

// What stands instead of the feed's contents while there are none.
bool senzaFeed(Griglia& g, const Stato& s, int r, int c) {
    // Checked before feedVisto, so an absent feed hides the contents even when a frame has already
    // come.
    if (s.feedAssente) {
        scriviACapo(g, r, c, "Il server non offre la partita da guardare: c) menu, poi riprova", Colore::Rosso, 3);
        return true;
    }
    if (!s.feedVisto) {
        g.scrivi(r, c, "Collegamento al server...", Colore::Giallo);
        return true;
    }
    return false;
}

}  // namespace

void componiGuarda(Griglia& g, const Stato& s) {
    const int c = PANNELLO_COLONNA;
    g.scrivi(0, c, "Guarda la partita", Colore::Blu);
    scriviStato(g, s, "c o Esc) torna al menu   v) classifica   ?) regole");
    // Drawn before the check for a feed, so the map stands on the screen even while the panel has
    // only a message.
    componiGriglia(g, s);
    if (senzaFeed(g, s, 2, c)) return;
    const protocol::Istantanea& o = s.osservata;
    g.scrivi(1, c, orologio(o), Colore::Giallo);
    // The heading is on row 2 and the players take at most rows 3 to 7, which is why the last
    // match can start on row 8. Raising RIGHE_GIOCATORI means moving the rows below.
    componiGiocatori(g, s, 2);
    if (o.esito) {
        g.scrivi(8, c, "Ultima partita (n. " + std::to_string(o.esito->partita) + "):", Colore::Blu);
        scriviACapo(g, 9, c, testoEsito(*o.esito, false).testo, Colore::Verde, 2);
    } else {
        g.scrivi(8, c, "Ultima partita: nessuna ancora", Colore::Blu);
    }
    g.scrivi(11, c, "Classifica", Colore::Blu);
    g.scrivi(11, COLONNA_NUMERI, "tot tes tem", Colore::Blu);
    // With 24 rows, 24 - 14 gives all 10 places; with 20 rows only 6 are drawn, on rows 12 to 17.
    componiVoci(g, s, 12, c, std::min(CLASSIFICA_IN_GUARDA, g.righe() - 14));
}

void componiClassifica(Griglia& g, const Stato& s) {
    g.scrivi(1, 2, "Classifica: vittorie da quando il server tiene il registro", Colore::Verde);
    scriviStato(g, s, "c o Esc) torna al menu   g) guarda la partita   p) partite   ?) regole");
    if (senzaFeed(g, s, 3, 2)) return;
    g.scrivi(3, 2, "    Nickname                          Totale Tesoro Tempo", Colore::Blu);
    // With 24 rows this gives 17 places, on rows 4 to 20, clear of the total on row 22.
    const int righe = std::max(0, g.righe() - 7);
    // The columns of the header above: the numbers are right-aligned under them.
    int k = 0;
    for (const protocol::VoceClassifica& v : s.osservata.classifica) {
        if (k >= righe) break;
        char riga[48];
        snprintf(riga, sizeof riga, "%6ld %6ld %5ld", v.tesoro + v.tempo, v.tesoro, v.tempo);
        char posto[16];
        snprintf(posto, sizeof posto, "%3d. ", k + 1);
        const int dopo = g.scrivi(4 + k, 1, posto);
        // The place fills columns 1 to 5, so 32 single-width characters end at column 37, short of
        // the numbers at 40.
        g.scrivi(4 + k, dopo, nickBreve(nickDalFeed(v.nick), 32));
        g.scrivi(4 + k, 40, riga);
        ++k;
    }
    if (k == 0) g.scrivi(4, 2, "Ancora nessuna vittoria");
    char totale[96];
    // The count comes from the frame, not from k, so it does not shrink when the screen cuts the
    // list.
    snprintf(totale, sizeof totale, "%ld giocatori con almeno una vittoria", s.osservata.nicknames_in_classifica);
    g.scrivi(g.righe() - 2, 2, totale);
}

}  // namespace tesoro
