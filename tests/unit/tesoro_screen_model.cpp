// The full-screen client's screens as grids of cells: the map glyphs and
// colours, the other players, the panel, the banner, the password that is
// never drawn, the one line shown when the terminal is too small, and the
// rules.
#include <gtest/gtest.h>

#include <string>

#include "rules_screen.h"
#include "screen_model.h"

using namespace tesoro;

namespace {

// A match in progress with alice at [5][5] and the rest of the map in fog. nebbia has to run
// before the 'O' is placed, or it would cover it, and i and j must name that same cell.
Stato inGioco() {
    Stato s;
    s.fase = Fase::Gioco;
    s.nickname = "alice";
    nebbia(s.mappa);
    s.i = 5;
    s.j = 5;
    s.mappa[5][5] = 'O';
    return s;
}

// Turns map coordinates into screen ones. A map cell takes two screen columns, so column 19 is
// drawn 38 to the right of MAPPA_COLONNA. The result refers into the grid, which must outlive it.
const Cella& cellaMappa(const Griglia& g, int r, int c) { return g.cella(MAPPA_RIGA + r, MAPPA_COLONNA + 2 * c); }

// Searches row by row, so a text that wraps onto a second row is not found whole; tests look for
// its pieces instead.
bool contiene(const Griglia& g, const std::string& testo) {
    for (int r = 0; r < g.righe(); ++r) {
        if (g.riga(r).find(testo) != std::string::npos) return true;
    }
    return false;
}

int righeNonVuote(const Griglia& g) {
    int n = 0;
    // The comparison adds 1 for a row with something other than blanks and 0 for an empty one.
    for (int r = 0; r < g.righe(); ++r) n += g.riga(r).find_first_not_of(' ') != std::string::npos;
    return n;
}

}  // namespace

TEST(TesoroScreen, MapCellsKeepTheClassicGlyphsAndColours) {
    struct Caso {
        char cella;
        const char* glifo;
        Colore colore;
    };
    // The map's own character is not always what is drawn: '+' appears as a question mark and the
    // letter 'O' as the digit zero.
    const Caso casi[] = {
        {'*', "*", Colore::Normale}, {' ', " ", Colore::Normale}, {'#', "#", Colore::Rosso},
        {'+', "?", Colore::Verde},   {'O', "0", Colore::Blu},
    };
    for (const Caso& caso : casi) {
        Stato s = inGioco();
        // The sample sits in the last column, away from the player at [5][5], so that the two
        // cannot be confused.
        s.mappa[10][19] = caso.cella;
        const Griglia g = componiSchermo(s, 24, 80);
        const Cella& cella = cellaMappa(g, 10, 19);
        EXPECT_STREQ(cella.testo, caso.glifo) << "cell '" << caso.cella << "'";
        EXPECT_EQ(cella.colore, caso.colore) << "cell '" << caso.cella << "'";
    }
}

TEST(TesoroScreen, WholeFoggedMapShowsOnlyAsterisksAndThePlayer) {
    const Griglia g = componiSchermo(inGioco(), 24, 80);
    int asterischi = 0;
    int giocatore = 0;
    for (int r = 0; r < 20; ++r) {
        for (int c = 0; c < 20; ++c) {
            const std::string glifo = cellaMappa(g, r, c).testo;
            asterischi += glifo == "*";
            giocatore += glifo == "0";
        }
    }
    // 20 by 20 cells make 400, less the one where the player stands.
    EXPECT_EQ(asterischi, 399);
    EXPECT_EQ(giocatore, 1);
    EXPECT_STREQ(cellaMappa(g, 5, 5).testo, "0");
    // Row labels and the map's right border stand where the cells end.
    EXPECT_EQ(g.riga(MAPPA_RIGA + 9).substr(0, 4), " 9 |");
    // Row numbers are right-aligned in two columns, so the bar stays in line when they pass from 9
    // to 10.
    EXPECT_EQ(g.riga(MAPPA_RIGA + 10).substr(0, 4), "10 |");
    // Twenty cells of two columns each put the border at offset 40.
    EXPECT_STREQ(g.cella(MAPPA_RIGA, MAPPA_COLONNA + 40).testo, "|");
}

TEST(TesoroScreen, OtherPlayersAreDrawnWhereTheListPutsThem) {
    Stato s = inGioco();
    // The four cases that matter: another player on a free cell, the player's own entry, somebody
    // on the player's cell, and coordinates outside the map, which must not be drawn on it.
    s.giocatori = {{"bob", 3, 7, '1'}, {"alice", 5, 5, '0'}, {"carla", 5, 5, '2'}, {"fuori", 25, -3, '0'}};
    const Griglia g = componiSchermo(s, 24, 80);
    EXPECT_STREQ(cellaMappa(g, 3, 7).testo, "@");
    EXPECT_EQ(cellaMappa(g, 3, 7).colore, Colore::Magenta);
    // Never over the player's own cell, even when another stands on it.
    EXPECT_STREQ(cellaMappa(g, 5, 5).testo, "0");
    EXPECT_EQ(cellaMappa(g, 5, 5).colore, Colore::Blu);
    // The panel lists everybody, with score and position.
    EXPECT_TRUE(contiene(g, "bob 1 [3][7]"));
    EXPECT_TRUE(contiene(g, "alice 0 [5][5]"));
    // The panel prints the position as received, even one the map has no cell for.
    EXPECT_TRUE(contiene(g, "fuori 0 [25][-3]"));
}

TEST(TesoroScreen, PanelShowsClockPositionClueAndNotice) {
    Stato s = inGioco();
    // The panel shows what is left of 120 seconds, so 30 elapsed gives 90.
    s.tempo = 30;
    // The clue is too long for one row of the panel, so the checks below look for its two halves.
    // Its final newline comes with the text.
    s.ultimoIndizio = "Il prossimo Indizio si trova in coordinate 12 14\n";
    s.avviso = {"bob ti blocca la strada", Colore::Magenta};
    Griglia g = componiSchermo(s, 24, 80);
    EXPECT_TRUE(contiene(g, "Tempo rimasto: 90 s"));
    EXPECT_TRUE(contiene(g, "Ti trovi in Posizione [5][5]"));
    EXPECT_TRUE(contiene(g, "Il prossimo Indizio si trova in"));
    EXPECT_TRUE(contiene(g, "coordinate 12 14"));
    EXPECT_TRUE(contiene(g, "bob ti blocca la strada"));
    // Keys on the bottom line.
    EXPECT_NE(g.riga(23).find("w a s d"), std::string::npos);

    // Past the clock's end, while the match waits for a move to end it.
    for (const int tempo : {120, 130}) {
        // 120 is the exact limit and 130 lies past it. Both must give the expired text, not a
        // remainder of 0 or -10.
        s.tempo = tempo;
        g = componiSchermo(s, 24, 80);
        EXPECT_TRUE(contiene(g, "Tempo scaduto")) << tempo;
        EXPECT_TRUE(contiene(g, "Finisce alla prossima mossa")) << tempo;
        EXPECT_FALSE(contiene(g, "Tempo rimasto")) << tempo;
    }
    // Once it is over, the clock stays at nothing left.
    s.fase = Fase::FinePartita;
    g = componiSchermo(s, 24, 80);
    EXPECT_TRUE(contiene(g, "Tempo rimasto: 0 s"));
    EXPECT_FALSE(contiene(g, "Finisce alla prossima mossa"));
    s.fase = Fase::Gioco;
    // A negative time stands for no reading yet and shows dashes; the plain subtraction would say
    // 121.
    s.tempo = -1;
    g = componiSchermo(s, 24, 80);
    EXPECT_TRUE(contiene(g, "Tempo rimasto: --"));
}

TEST(TesoroScreen, BannerStandsOverTheMapInItsColour) {
    Stato s = inGioco();
    s.fase = Fase::FinePartita;
    s.banner = {"Complimenti Hai Vinto !!!", Colore::Verde};
    const Griglia g = componiSchermo(s, 24, 80);
    int riga = -1;
    for (int r = 0; r < g.righe(); ++r) {
        if (g.riga(r).find("Complimenti Hai Vinto !!!") != std::string::npos) riga = r;
    }
    // Fatal checks, because riga is used as an index below and would still be -1 if the text was
    // not found.
    ASSERT_GE(riga, MAPPA_RIGA);
    ASSERT_LT(riga, MAPPA_RIGA + 20);
    // find gives a byte offset, which equals the screen column as long as the characters before it
    // take one byte each.
    const std::size_t colonna = g.riga(riga).find("Complimenti");
    EXPECT_EQ(g.cella(riga, static_cast<int>(colonna)).colore, Colore::Verde);
    // The frame's upper edge stands two rows above the text, with one row between them.
    EXPECT_NE(g.riga(riga - 2).find("*****************************"), std::string::npos);
    EXPECT_NE(g.riga(23).find("In attesa della prossima partita"), std::string::npos);
}

TEST(TesoroScreen, PasswordIsNeverDrawn) {
    // Covers typing and waiting, with either field active, since each combination may be drawn
    // differently.
    for (Fase fase : {Fase::Campi, Fase::Attesa}) {
        for (int campo : {0, 1}) {
            Stato s;
            s.fase = fase;
            s.campo = campo;
            s.nickname = "alice";
            s.password = "segretissima";
            const Griglia g = componiSchermo(s, 24, 80);
            EXPECT_TRUE(contiene(g, "Nickname : alice"));
            // Searching for the beginning of the password catches one that is cut short as well as
            // one shown whole.
            EXPECT_FALSE(contiene(g, "segret")) << "field " << campo;
            EXPECT_FALSE(contiene(g, "*****")) << "no mark per character either";
        }
    }
}

TEST(TesoroScreen, TooSmallTerminalShowsOneCentredLineWithTheSizeNeeded) {
    // One row short, one column short, both short, and tall enough but too narrow.
    const int dimensioni[][2] = {{23, 80}, {24, 79}, {10, 70}, {30, 60}};
    for (const auto& d : dimensioni) {
        for (Fase fase : {Fase::Menu, Fase::Gioco}) {
            Stato s = inGioco();
            s.fase = fase;
            const Griglia g = componiSchermo(s, d[0], d[1]);
            EXPECT_EQ(righeNonVuote(g), 1) << d[0] << "x" << d[1];
            const std::string riga = g.riga(d[0] / 2);
            EXPECT_NE(riga.find("80x24"), std::string::npos) << riga;
            const std::size_t sinistra = riga.find_first_not_of(' ');
            // Counts the blanks after the text: the row's length less one, less the index of its
            // last visible character.
            const std::size_t destra = riga.size() - 1 - riga.find_last_not_of(' ');
            // With an odd number of blanks one side gets one more, hence the tolerance of 1. If
            // the text starts at column 0 there is no margin to compare.
            if (sinistra > 0) {
                // The sizes are unsigned, so the smaller is taken from the larger; otherwise the
                // difference would wrap round.
                EXPECT_LE(sinistra > destra ? sinistra - destra : destra - sinistra, 1u) << riga;
            }
        }
    }
    // At the size needed, the map is there.
    const Griglia g = componiSchermo(inGioco(), 24, 80);
    EXPECT_STREQ(cellaMappa(g, 5, 5).testo, "0");
}

TEST(TesoroScreen, HostileNicknamesNeitherEscapeTheGridNorReachTheTerminal) {
    Stato s = inGioco();
    const std::string lungo(600, 'x');
    // One nickname is far wider than the 80 columns; the other carries an escape sequence and a
    // bell.
    s.giocatori = {{lungo, 1, 1, '0'}, {"\033[2Jevil\x07", 2, 2, '0'}};
    const Griglia g = componiSchermo(s, 24, 80);
    for (int r = 0; r < g.righe(); ++r) {
        EXPECT_EQ(g.riga(r).find('\033'), std::string::npos);
        EXPECT_EQ(g.riga(r).find('\x07'), std::string::npos);
    }
    // Each control character becomes a question mark and the rest stays as plain text. Without the
    // escape in front, "[2J" is no longer a command to the terminal.
    EXPECT_TRUE(contiene(g, "?[2Jevil?"));
    // A cut-short UTF-8 sequence and writes outside the grid are harmless.
    Griglia piccola(2, 3);
    // Starting at column 1 of 3, two letters fit and the rest are dropped. The result is the
    // column after the last one written, here 3.
    EXPECT_EQ(piccola.scrivi(0, 1, "abcdef"), 3);
    EXPECT_EQ(piccola.riga(0), " ab");
    piccola.scrivi(5, 0, "x");
    piccola.scrivi(-1, 0, "x");
    // A lone lead byte at a negative column: neither the missing second byte nor the position may
    // change the row.
    piccola.scrivi(1, -2, "\xc3");
    EXPECT_EQ(piccola.riga(1), "   ");
    // The letter takes two bytes but one cell, so two blanks still follow it.
    piccola.scrivi(1, 0, "è");
    EXPECT_EQ(piccola.riga(1), "è  ");
}

TEST(TesoroScreen, MenuAndOutcomes) {
    // A newly made Stato already draws the menu, without a phase being set.
    Stato s;
    s.esito = {"Login fallito utente già Online", Colore::Rosso};
    const Griglia g = componiSchermo(s, 24, 80);
    EXPECT_TRUE(contiene(g, "PROGETTO KESTRO ANNO 2015/2016"));
    EXPECT_TRUE(contiene(g, "*   A) New Account     *"));
    EXPECT_TRUE(contiene(g, "Login fallito utente già Online"));
}

// The longest outcomes of the account screens wrap at a word on an
// 80-column terminal, on the menu and on the form alike: every word is shown.
TEST(TesoroScreen, LongOutcomesWrapInsteadOfBeingCut) {
    // This text is 79 characters long, so on 80 columns any margin or frame is enough to force a
    // wrap.
    const std::string registrato = "Registrazione avvenuta con Successo, verrai indirizzato alla schermata iniziale";
    const std::string usato = "Il Nickname è gia stato usato, verrai indirizzato alla schermata iniziale";
    for (const Fase fase : {Fase::Menu, Fase::Campi}) {
        for (const std::string& testo : {registrato, usato}) {
            SCOPED_TRACE(testo);
            Stato s;
            s.fase = fase;
            s.esito = {testo, Colore::Verde};
            const Griglia g = componiSchermo(s, 24, 80);
            EXPECT_TRUE(contiene(g, "iniziale")) << "the end of the text is cut";
            const std::size_t virgola = testo.find(',');
            // The part before the comma must stand unbroken on one row, while the last word,
            // checked above, may be on the next.
            EXPECT_TRUE(contiene(g, testo.substr(0, virgola)));
        }
    }
}

// The rules screen says the map's size and the match's length as the server
// applies them, in the words the screen has always used.
TEST(TesoroScreen, RulesStateTheMapSizeAndTheMatchLength) {
    // componiRegole draws into a grid supplied by the caller, and a default Stato is enough for
    // it.
    Griglia g(24, 80);
    componiRegole(g, Stato{});
    // The sizes are written out as plain text, so a change to the map or to the 120 seconds makes
    // this test fail until the wording agrees.
    for (const char* testo :
         {"Regole della caccia al tesoro", "- La mappa ha 20 righe e 20 colonne.",
          "- Dopo 120 secondi il tempo scade: vince chi ha più indizi;", "Premi un tasto per tornare"}) {
        EXPECT_TRUE(contiene(g, testo)) << testo;
    }
}
