// The screens the feed fills (the watched match, the standings), the rules
// screen, and what a frame's nicknames and players become: readable names,
// a glyph that stays with each player, the outcome in words.
#include <gtest/gtest.h>

#include <string>

#include "screen_model.h"
#include "watch.h"

using namespace tesoro;

namespace {

// Each row is searched by itself, so a text is found only when it lies whole on one row.
bool contiene(const Griglia& g, const std::string& testo) {
    for (int r = 0; r < g.righe(); ++r) {
        if (g.riga(r).find(testo) != std::string::npos) return true;
    }
    return false;
}

// A map column takes two screen columns: map column 11 is read at MAPPA_COLONNA + 22. Rows are not
// stretched.
const Cella& cellaMappa(const Griglia& g, int r, int c) { return g.cella(MAPPA_RIGA + r, MAPPA_COLONNA + 2 * c); }

// A watched match: two players, an earlier outcome, twelve rows of standings.
Stato guardando(protocol::StatoPartita stato) {
    Stato s;
    s.fase = Fase::Guarda;
    s.feedVisto = true;
    protocol::Istantanea& o = s.osservata;
    o.partita = 3;
    o.secondi = 17;
    o.stato = stato;
    o.giocatori = {{"alice", 4, 11, 2}, {"bot-2", 19, 0, 0}};
    o.esito = protocol::EsitoFeed{2, protocol::Modo::Tempo, "alice", 2};
    // Row k has 12 - k victories of the first kind and k % 2 of the second. Names count from 0
    // while places count from 1, so gioc9 is tenth.
    for (int k = 0; k < 12; ++k) o.classifica.push_back({"gioc" + std::to_string(k), 12 - k, k % 2});
    // This count is a field of its own, not derived from the rows, and has to be kept in step with
    // them by hand.
    o.nicknames_in_classifica = 12;
    // The glyphs live in the state, outside the frame, and are given out only after the players
    // are in place. Being first in the list, alice gets A and bot-2 gets B.
    assegnaGlifi(s.glifi, o.giocatori);
    return s;
}

// A map of the full expected shape, open everywhere but one cell. The indexes are not checked, so
// r and c must lie inside RIGHE and COLONNE.
std::vector<std::string> mappaCon(char cella, int r, int c) {
    std::vector<std::string> m(protocol::RIGHE, std::string(protocol::COLONNE, '.'));
    m[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = cella;
    return m;
}

}  // namespace

TEST(TesoroWatch, WatchScreenShowsEveryPlayerTheClockTheOutcomeAndTheTopTen) {
    const Griglia g = componiSchermo(guardando(protocol::StatoPartita::InCorso), 24, 80);
    EXPECT_STREQ(cellaMappa(g, 4, 11).testo, "A");
    EXPECT_STREQ(cellaMappa(g, 19, 0).testo, "B");
    EXPECT_TRUE(contiene(g, "A alice 2 [4][11]")) << "the legend gives row then column";
    EXPECT_TRUE(contiene(g, "B bot-2 0 [19][0]"));
    // The time left is worked out from the seconds elapsed: 120 - 17 = 103.
    EXPECT_TRUE(contiene(g, "Partita 3 - tempo rimasto: 103 s"));
    EXPECT_TRUE(contiene(g, "Ultima partita (n. 2):"));
    EXPECT_TRUE(contiene(g, "Tempo scaduto: vince alice"));
    EXPECT_TRUE(contiene(g, " 1. gioc0"));
    EXPECT_TRUE(contiene(g, "10. gioc9"));
    // The sample has twelve rows, so gioc10 is the first name that must be left out, just past the
    // tenth place.
    EXPECT_FALSE(contiene(g, "gioc10")) << "only the top ten";
    EXPECT_TRUE(contiene(g, "c o Esc) torna al menu"));
}

// Past the clock's end the match runs on until somebody moves: the screen
// says so instead of a clock stuck at nothing left.
TEST(TesoroWatch, PastTheClocksEndTheScreenSaysTheNextMoveEndsTheMatch) {
    // 120 is the exact limit and 125 lies beyond it; both must give the same words, with no zero
    // or negative count.
    for (const int secondi : {120, 125}) {
        Stato s = guardando(protocol::StatoPartita::InCorso);
        s.osservata.secondi = secondi;
        const Griglia g = componiSchermo(s, 24, 80);
        EXPECT_TRUE(contiene(g, "Partita 3 - tempo scaduto")) << secondi;
        EXPECT_TRUE(contiene(g, "Chi muove ora chiude la partita:")) << secondi;
        EXPECT_FALSE(contiene(g, "tempo rimasto")) << secondi;
        EXPECT_TRUE(contiene(g, "A alice 2 [4][11]")) << "the players are still listed";
    }
    Stato s = guardando(protocol::StatoPartita::InCorso);
    // The last second before the limit, 120 - 119 = 1, still shows the clock and the ordinary
    // heading over the players.
    s.osservata.secondi = 119;
    const Griglia g = componiSchermo(s, 24, 80);
    EXPECT_TRUE(contiene(g, "Partita 3 - tempo rimasto: 1 s"));
    EXPECT_TRUE(contiene(g, "Giocatori (indizi, posizione):"));
}

TEST(TesoroWatch, TheRunningMatchShowsNoCellButPlayersAndTheFinishedOneShowsItsMap) {
    struct Caso {
        protocol::StatoPartita stato;
        char cella;
        const char* visto;
    };
    const Caso casi[] = {
        // A map in a frame of a running match is never drawn, whatever sent it.
        {protocol::StatoPartita::InCorso, '#', "."}, {protocol::StatoPartita::InCorso, '2', "."},
        {protocol::StatoPartita::InCorso, '@', "."}, {protocol::StatoPartita::Finita, '#', "#"},
        {protocol::StatoPartita::Finita, '2', "2"},  {protocol::StatoPartita::Finita, '@', "@"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(std::string(1, caso.cella));
        Stato s = guardando(caso.stato);
        // The marked cell lies just right of alice, who stands at [4][11], so one frame checks
        // both the cell and the player drawn beside it.
        s.osservata.mappa = mappaCon(caso.cella, 4, 12);
        const Griglia g = componiSchermo(s, 24, 80);
        EXPECT_STREQ(cellaMappa(g, 4, 12).testo, caso.visto);
        EXPECT_STREQ(cellaMappa(g, 4, 11).testo, "A") << "players stand over the map";
    }
    // A map of the wrong shape is not drawn.
    Stato s = guardando(protocol::StatoPartita::Finita);
    // A single row of five characters in a finished match, where a map would otherwise be drawn.
    // The corner must stay "." although the text has '#' there.
    s.osservata.mappa = {"#####"};
    EXPECT_STREQ(cellaMappa(componiSchermo(s, 24, 80), 0, 0).testo, ".");
}

TEST(TesoroWatch, WatchScreenWithoutFramesSaysWhy) {
    // A fresh state has received no frame, so the screen is still waiting. Setting feedAssente
    // turns the wait into a final answer, and the standings screen reads the same flag.
    Stato s;
    s.fase = Fase::Guarda;
    EXPECT_TRUE(contiene(componiSchermo(s, 24, 80), "Collegamento al server..."));
    s.feedAssente = true;
    EXPECT_TRUE(contiene(componiSchermo(s, 24, 80), "Il server non offre la partita"));
    s.fase = Fase::Classifica;
    EXPECT_TRUE(contiene(componiSchermo(s, 24, 80), "Il server non offre la partita da guardare"));
}

TEST(TesoroWatch, StandingsScreenListsVictoriesOfBothKinds) {
    Stato s = guardando(protocol::StatoPartita::InCorso);
    s.fase = Fase::Classifica;
    // Replaces only the first row. Its total is 3 + 1 = 4, less than the rows after it, yet alice
    // is still shown first: places follow the order of the feed and the screen does not sort
    // again.
    s.osservata.classifica[0] = {"alice", 3, 1};
    const Griglia g = componiSchermo(s, 24, 80);
    EXPECT_TRUE(contiene(g, "Totale Tesoro Tempo"));
    EXPECT_TRUE(contiene(g, "  1. alice"));
    EXPECT_TRUE(contiene(g, "     4      3     1"));
    EXPECT_TRUE(contiene(g, " 12. gioc11")) << "all that fit, not only ten";
    // The figure comes from nicknames_in_classifica, not from counting the rows on the screen.
    EXPECT_TRUE(contiene(g, "12 giocatori con almeno una vittoria"));
    // Only the rows are emptied and the separate count stays at 12, so the message for no
    // victories depends on the rows.
    s.osservata.classifica.clear();
    EXPECT_TRUE(contiene(componiSchermo(s, 24, 80), "Ancora nessuna vittoria"));
}

TEST(TesoroWatch, RulesScreenTellsTheRulesAndTheKeysOnOneScreen) {
    // The flag wins over the phase: from the menu, in play or while watching, the same rules
    // screen is expected.
    for (Fase fase : {Fase::Menu, Fase::Gioco, Fase::Guarda}) {
        Stato s;
        s.fase = fase;
        s.regole = true;
        const Griglia g = componiSchermo(s, 24, 80);
        std::string tutto;
        // The rows are joined with line breaks so that a failure prints the whole screen; each
        // phrase must therefore fit on one row.
        for (int r = 0; r < g.righe(); ++r) tutto += g.riga(r) + "\n";
        for (const char* fatto :
             {"[riga][colonna]", "prima la riga", "0, 1, 2, 3, poi il tesoro", "ha già preso quello prima",
              "solo con l'indizio 3", "vince chi ha più indizi", "entrato per ultimo", "w a s d",
              "g) guarda la partita", "v) classifica", "Premi un tasto per tornare"}) {
            EXPECT_NE(tutto.find(fatto), std::string::npos) << fatto << "\n" << tutto;
        }
        // Matters most for the watching phase, whose own screen has this heading.
        EXPECT_FALSE(contiene(g, "Giocatori (indizi")) << "the rules stand alone on the screen";
    }
}

TEST(TesoroWatch, MenuOffersTheNewEntriesAndTheStatusLineSaysALateServer) {
    Stato s;
    Griglia g = componiSchermo(s, 24, 80);
    EXPECT_TRUE(contiene(g, "G) Guarda la partita"));
    EXPECT_TRUE(contiene(g, "V) Classifica"));
    EXPECT_TRUE(contiene(g, "?) Regole"));
    s.nonRisponde = true;
    g = componiSchermo(s, 24, 80);
    // rfind with position 0 matches only at the start, so the row must begin with this text. Row
    // 23 is the last of the 24.
    EXPECT_EQ(g.riga(23).rfind("Il server non risponde…", 0), 0u) << g.riga(23);
}

TEST(TesoroWatch, GlyphsStayWithTheirPlayers) {
    // This vector is the memory between frames: each call to assegnaGlifi reads the earlier
    // letters from it and updates it, so the same one must be passed every time.
    std::vector<Glifo> glifi;
    std::vector<protocol::GiocatoreFeed> giocatori = {{"a", 0, 0, 0}, {"b", 0, 0, 0}, {"c", 0, 0, 0}};
    assegnaGlifi(glifi, giocatori);
    EXPECT_EQ(glifoDi(glifi, "a"), 'A');
    EXPECT_EQ(glifoDi(glifi, "c"), 'C');
    // b leaves, d logs in at the head of the list: c keeps C, d takes the free B.
    giocatori = {{"d", 0, 0, 0}, {"a", 0, 0, 0}, {"c", 0, 0, 0}};
    // d comes first in the list but does not take A, because letters already held are kept before
    // free ones are given out. With A and C held, the first free letter is B.
    assegnaGlifi(glifi, giocatori);
    EXPECT_EQ(glifoDi(glifi, "a"), 'A');
    EXPECT_EQ(glifoDi(glifi, "c"), 'C');
    EXPECT_EQ(glifoDi(glifi, "d"), 'B');
    // A nickname no longer in the list gets the same '*' as one for whom no letter was left.
    EXPECT_EQ(glifoDi(glifi, "b"), '*');
    // More players than letters: the rest share '*'.
    giocatori.clear();
    for (int k = 0; k < 60; ++k) giocatori.push_back({"p" + std::to_string(k), 0, 0, 0});
    // Starting from nothing makes the letters follow the list: p0 to p25 take A to Z, p26 to p51
    // take a to z, and p52 is the first without one.
    glifi.clear();
    assegnaGlifi(glifi, giocatori);
    EXPECT_EQ(glifoDi(glifi, "p0"), 'A');
    EXPECT_EQ(glifoDi(glifi, "p51"), 'z');
    EXPECT_EQ(glifoDi(glifi, "p52"), '*');
    // Players who share '*' have an entry too, so the size equals the number of players, not of
    // letters.
    EXPECT_EQ(glifi.size(), 60u);
}

TEST(TesoroWatch, NicknamesFromTheFeedAreMadeReadableAndShort) {
    struct Caso {
        const char* scritto;
        const char* nick;
    };
    // Only \x followed by two hexadecimal digits becomes a byte, so \x5c gives a backslash; a
    // wrong or short sequence is left as written. A closing \... marks a shortened name and
    // becomes an ellipsis, and accented letters pass through unchanged.
    const Caso casi[] = {
        {"alice", "alice"},       {"a\\x5cb", "a\\b"},        {"\\x1b[31m", "\x1b[31m"},  // a byte the grid then shows as "?"
        {"bad\\xZZ", "bad\\xZZ"}, {"corto\\x4", "corto\\x4"}, {"lungo\\...", "lungo…"},  {"èà", "èà"},
    };
    for (const Caso& caso : casi) EXPECT_EQ(nickDalFeed(caso.scritto), caso.nick) << caso.scritto;
    // The limit counts characters, not bytes: each è takes two bytes in UTF-8, yet two of them fit
    // in a limit of 2. The ellipsis comes on top of the limit, and a name that fits exactly gets
    // none.
    EXPECT_EQ(nickBreve("abcdef", 3), "abc…");
    EXPECT_EQ(nickBreve("èèèè", 2), "èè…");
    EXPECT_EQ(nickBreve("abc", 3), "abc");
    // A long winner's name never makes the banner text unbounded.
    const Avviso a = testoEsito({1, protocol::Modo::Tesoro, std::string(300, 'x'), 4}, false);
    // The size is in bytes and covers the whole sentence, so a name of 300 characters must have
    // been shortened before it was put in.
    EXPECT_LT(a.testo.size(), 60u);
}
