// How the game loop applies the server's answers to the local map.
#include <gtest/gtest.h>

#include <cstring>

#include "game_loop.h"

namespace {

// Feeds literal answers to applicaRisposta and tempoDaRisposta and compares outcome, position and
// map cells with expected values. Each row of CASI becomes one parameterised test: a fogged map
// with a single O takes one answer, then the marked cell and the number of O cells are checked. A
// second table holds answers whose position or target cell is off the map, and applies them to a
// map laid between two guard arrays. The last test decodes four-byte times.
struct Caso {
    const char* nome;
    char tasto;
    int da_r, da_c;    // position before the move
    char risposta[3];  // [row, column, code]
    Esito esito;
    int a_r, a_c;          // position after
    int cella_r, cella_c;  // the cell the answer marks (-1: none)
    char segno;            // what that cell holds afterwards
};

// Another player, code O, leaves a blank in the target cell and not an O, so the O count stays at
// one. At the border the answer repeats the old position with a blank code, which still counts as
// Mosso.
const Caso CASI[] = {
    {"ostacolo sopra", 'w', 5, 5, {5, 5, '#'}, Esito::Ostacolo, 5, 5, 4, 5, '#'},
    {"giocatore a destra", 'd', 5, 5, {5, 5, 'O'}, Esito::Giocatore, 5, 5, 5, 6, ' '},
    {"indizio sotto", 's', 5, 5, {5, 5, '+'}, Esito::Indizio, 5, 5, 6, 5, '+'},
    {"passo a sinistra", 'a', 5, 5, {5, 4, ' '}, Esito::Mosso, 5, 4, 5, 4, 'O'},
    {"bordo: resta", 'w', 0, 3, {0, 3, ' '}, Esito::Mosso, 0, 3, 0, 3, 'O'},
    // The target cell is taken from the answer's position, not from the old one.
    {"bersaglio dalla risposta", 'w', 5, 5, {7, 7, '#'}, Esito::Ostacolo, 7, 7, 6, 7, '#'},
};

void PrintTo(const Caso& caso, std::ostream* os) { *os << caso.nome; }

class ApplicaRisposta : public ::testing::TestWithParam<Caso> {};

TEST_P(ApplicaRisposta, MarksTheRightCellAndMovesOnlyOnAFreeCell) {
    const Caso& caso = GetParam();
    MappaLocale mappa;
    nebbia(mappa);
    mappa[caso.da_r][caso.da_c] = 'O';
    int i = caso.da_r, j = caso.da_c;
    EXPECT_EQ(applicaRisposta(mappa, i, j, caso.tasto, caso.risposta), caso.esito);
    EXPECT_EQ(i, caso.a_r);
    EXPECT_EQ(j, caso.a_c);
    EXPECT_EQ(mappa[caso.cella_r][caso.cella_c], caso.segno);
    int giocatori = 0;
    for (auto& riga : mappa)
        for (char cella : riga) giocatori += cella == 'O';
    EXPECT_EQ(giocatori, 1) << "only the player's own cell holds O";
    // At the border the position does not change and the cell must keep its O, so the old cell is
    // checked only after a real step.
    if (caso.esito == Esito::Mosso && (caso.a_r != caso.da_r || caso.a_c != caso.da_c)) {
        EXPECT_EQ(mappa[caso.da_r][caso.da_c], ' ');
    }
}

INSTANTIATE_TEST_SUITE_P(Casi, ApplicaRisposta, ::testing::ValuesIn(CASI), [](const auto& info) {
    std::string nome = info.param.nome;
    // GoogleTest accepts only letters, digits and underscores here, so "bordo: resta" becomes
    // "bordo__resta".
    for (char& c : nome)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return nome;
});

// Answers the server never sends must not write outside the map or move the player.
TEST(ApplicaRispostaFuoriMappa, DroppedOrUnmarkedWithoutTouchingMemoryOutside) {
    struct Fuori {
        char tasto;
        char risposta[3];
        bool presa;
        int a_r, a_c;
    };
    const Fuori casi[] = {
        {'w', {20, 3, ' '}, false, 5, 5},
        {'w', {-1, 3, '#'}, false, 5, 5},
        {'d', {3, static_cast<char>(-128), '+'}, false, 5, 5},
        {'s', {127, 127, 'O'}, false, 5, 5},
        // Position inside, target outside: the position is taken, nothing is marked.
        {'w', {0, 4, '#'}, true, 0, 4},
        {'d', {4, 19, '+'}, true, 4, 19},
        {'s', {19, 0, 'O'}, true, 19, 0},
        {'a', {2, 0, '#'}, true, 2, 0},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(std::string(1, caso.tasto) + " " + std::to_string(caso.risposta[0]) + "," +
                     std::to_string(caso.risposta[1]));
        // With 20 columns, marking row -1, column 4 would land 16 bytes before the map, in prima,
        // and row 20, column 0 on the first byte of dopo. Column 20 of row 4 would fall on row 5,
        // column 0, inside the map, which only the cell count below can notice.
        struct {
            char prima[64];
            MappaLocale mappa;
            char dopo[64];
        } zona;
        memset(&zona, 'z', sizeof zona);
        nebbia(zona.mappa);
        zona.mappa[5][5] = 'O';
        int i = 5, j = 5;
        const Esito esito = applicaRisposta(zona.mappa, i, j, caso.tasto, caso.risposta);
        EXPECT_EQ(esito == Esito::Scartata, !caso.presa);
        EXPECT_EQ(i, caso.a_r);
        EXPECT_EQ(j, caso.a_c);
        for (char b : zona.prima) ASSERT_EQ(b, 'z');
        for (char b : zona.dopo) ASSERT_EQ(b, 'z');
        // The O is expected at (5,5) even when the answer's position was taken: an unmarked answer
        // moves i and j but redraws nothing.
        int cambiate = 0;
        for (int r = 0; r < 20; ++r)
            for (int c = 0; c < 20; ++c) cambiate += zona.mappa[r][c] != ((r == 5 && c == 5) ? 'O' : '*');
        EXPECT_EQ(cambiate, 0);
    }
}

TEST(TempoDaRisposta, LittleEndianSigned) {
    const unsigned char settantacinque[4] = {0x4B, 0, 0, 0};
    EXPECT_EQ(tempoDaRisposta(settantacinque), 75);
    // 0x2C + 0x01 * 256 = 44 + 256 = 300, so a reader with the bytes reversed would fail here.
    const unsigned char grande[4] = {0x2C, 0x01, 0, 0};
    EXPECT_EQ(tempoDaRisposta(grande), 300);
    const unsigned char meno_uno[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(tempoDaRisposta(meno_uno), -1);
}

}  // namespace
