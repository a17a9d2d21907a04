// The map screen, byte for byte: header, row labels, legend, glyphs, position line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "game_loop.h"
#include "screens.h"

namespace {

// These tests compose the map screen into a buffer and compare it with text built by hand. componi
// returns the screen as a string, righe cuts it into lines, and rigaAttesa rebuilds the expected
// text of a row, so row r of the map is found at index 3 + r. Further tests count coloured glyphs,
// cut the screen to a small buffer and capture what stampaMappa sends to standard output.
constexpr const char* BLU_ZERO = "\033[1;34m0\033[0m";
constexpr const char* ROSSO_CANCELLETTO = "\033[1;31m#\033[0m";
constexpr const char* VERDE_DOMANDA = "\033[1;32m?\033[0m";

std::string componi(const MappaLocale& mappa, int pos1, int pos2) {
    char schermo[8192];
    // The returned length leaves out the terminator, so exactly n bytes form the string.
    const std::size_t n = componiMappa(schermo, sizeof schermo, mappa, pos1, pos2);
    return std::string(schermo, n);
}

// Each piece keeps its newline, so joining the pieces gives the input back. Text after the last
// newline becomes a final piece, while text ending in a newline adds no empty one.
std::vector<std::string> righe(const std::string& testo) {
    std::vector<std::string> out;
    std::size_t inizio = 0;
    while (inizio < testo.size()) {
        const std::size_t fine = testo.find('\n', inizio);
        if (fine == std::string::npos) {
            out.push_back(testo.substr(inizio));
            break;
        }
        out.push_back(testo.substr(inizio, fine - inizio + 1));
        inizio = fine + 1;
    }
    return out;
}

// Counts matches that don't overlap, resuming after the end of each. The needle must not be empty,
// or the search would stay at the same place.
int occorrenze(const std::string& testo, const std::string& ago) {
    int n = 0;
    for (std::size_t p = testo.find(ago); p != std::string::npos; p = testo.find(ago, p + ago.size())) ++n;
    return n;
}

// A small fixture: the player at (9, 10), an obstacle at (0, 19), a clue at (19, 0),
// a treasure byte at (10, 0) that the game loop never stores but the screen must show as is.
struct MappaDiProva {
    MappaLocale mappa;
    MappaDiProva() {
        nebbia(mappa);
        mappa[9][10] = 'O';
        mappa[0][19] = '#';
        mappa[19][0] = '+';
        mappa[10][0] = '@';
        mappa[10][1] = ' ';
    }
};

// One-digit rows get a padding space, so the cells start at byte 6 in both forms: "\t 9)| " and
// "\t10)| ".
std::string rigaAttesa(int riga, const std::string& celle, const std::string& fine) {
    std::string testo = riga < 10 ? "\t " + std::to_string(riga) + ")| " : "\t" + std::to_string(riga) + ")| ";
    return testo + celle + fine;
}

// Cells are followed by two spaces, except the last, which has one: 19 * 3 + 2 = 59 characters.
std::string celleNebbia() {
    std::string celle;
    for (int c = 0; c < 19; ++c) celle += "*  ";
    return celle + "* ";
}

// The 26 pieces are a blank line, the header and a separator (0 to 2), the 20 rows (3 to 22), a
// separator (23) and the position line with its colour reset (24 and 25).
TEST(StampaMappa, HeaderSeparatorsAndPositionLine) {
    MappaDiProva f;
    const auto linee = righe(componi(f.mappa, 9, 10));
    // The colour is switched off after the position line's newline: a last piece of its own.
    ASSERT_EQ(linee.size(), 1u + 2u + 20u + 1u + 2u);
    EXPECT_EQ(linee[0], "\n");
    EXPECT_EQ(linee[1], "\t     0  1  2  3  4  5  6  7  8  9  10 11 12 13 14 15 16 17 18 19 \n");
    const std::string separatore = "\t    - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n";
    EXPECT_EQ(linee[2], separatore);
    EXPECT_EQ(occorrenze(separatore, "-"), 30);
    EXPECT_EQ(linee[23], separatore);
    EXPECT_EQ(linee[24] + linee[25], "\033[1;33mTi trovi in Posizione [9][10]\n\033[0m");
}

TEST(StampaMappa, RowLabelsAndCellsOfRowsNineAndTen) {
    MappaDiProva f;
    const auto linee = righe(componi(f.mappa, 9, 10));
    std::string celle9;
    for (int c = 0; c < 20; ++c) celle9 += std::string(c == 10 ? BLU_ZERO : "*") + (c < 19 ? "  " : " ");
    EXPECT_EQ(linee[3 + 9], rigaAttesa(9, celle9, "|\n"));
    // Columns 0 and 1 together: '@' and two spaces, then the blank cell and two more, which is why
    // the loop starts at column 2.
    std::string celle10 = "@     ";
    for (int c = 2; c < 20; ++c) celle10 += std::string("*") + (c < 19 ? "  " : " ");
    EXPECT_EQ(linee[3 + 10], rigaAttesa(10, celle10, "|\n"));
    // Both labels are five characters wide after the tab.
    EXPECT_EQ(linee[3 + 9].substr(0, 6), "\t 9)| ");
    EXPECT_EQ(linee[3 + 10].substr(0, 6), "\t10)| ");
}

TEST(StampaMappa, RowEndsCarryTheLegendOnRowsThirteenToNineteen) {
    MappaLocale mappa;
    nebbia(mappa);
    const auto linee = righe(componi(mappa, 0, 0));
    const char* legenda[] = {"|\tw) Move Up\n",    "|\ta) Move Left\n", "|\ts) Move Down\n", "|\td) Move Right\n",
                             "|\ti) Users Info\n", "|\tt) Time\n",      "|\tc) Exit\n"};
    for (int riga = 0; riga < 20; ++riga) {
        SCOPED_TRACE(riga);
        // Row 13 takes legenda[0] and row 19 takes legenda[6]; the rows above end in a bare bar.
        const std::string fine = riga < 13 ? "|\n" : legenda[riga - 13];
        EXPECT_EQ(linee[3 + riga], rigaAttesa(riga, celleNebbia(), fine));
    }
}

TEST(StampaMappa, ThreeColouredGlyphsAndOtherBytesAsThemselves) {
    MappaDiProva f;
    const std::string schermo = componi(f.mappa, 9, 10);
    // The whole colour sequence is the needle, because a plain "0" also occurs in the header, the
    // row labels and the position line.
    EXPECT_EQ(occorrenze(schermo, BLU_ZERO), 1);
    EXPECT_EQ(occorrenze(schermo, ROSSO_CANCELLETTO), 1);
    EXPECT_EQ(occorrenze(schermo, VERDE_DOMANDA), 1);
    const auto linee = righe(schermo);
    // Column 19 of row 0 and column 0 of row 19.
    EXPECT_NE(linee[3].find(std::string("*  ") + ROSSO_CANCELLETTO + " |\n"), std::string::npos);
    EXPECT_EQ(linee[3 + 19].substr(0, 6 + strlen(VERDE_DOMANDA)), std::string("\t19)| ") + VERDE_DOMANDA);
    EXPECT_EQ(occorrenze(schermo, "@"), 1);
}

TEST(StampaMappa, FirstScreenHas399AsterisksAndOneBlueZero) {
    MappaLocale mappa;
    nebbia(mappa);
    mappa[4][7] = 'O';
    const std::string schermo = componi(mappa, 4, 7);
    // The map has 400 cells and the player covers one. No other part of the screen contains an
    // asterisk, so the count is exactly the fogged cells.
    EXPECT_EQ(occorrenze(schermo, "*"), 399);
    EXPECT_EQ(occorrenze(schermo, BLU_ZERO), 1);
    EXPECT_NE(schermo.find("Ti trovi in Posizione [4][7]"), std::string::npos);
}

TEST(StampaMappa, CutsSafelyIntoASmallBuffer) {
    MappaLocale mappa;
    nebbia(mappa);
    char piccolo[64];
    // Filling with 'x' first means that a zero found at the end was written by componiMappa. The
    // full screen is far longer than 64 bytes, so 63 are kept and the terminator takes the last.
    memset(piccolo, 'x', sizeof piccolo);
    const std::size_t n = componiMappa(piccolo, sizeof piccolo, mappa, 0, 0);
    EXPECT_EQ(n, sizeof piccolo - 1);
    EXPECT_EQ(piccolo[n], '\0');
}

TEST(StampaMappa, WritesTheSameBytesToStandardOutput) {
    MappaDiProva f;
    int tubo[2];
    ASSERT_EQ(pipe(tubo), 0);
    // The real standard output is saved here and put back before any comparison, so that test
    // messages don't end up in the pipe. Nothing reads until stampaMappa returns, so the screen
    // has to fit in the pipe's buffer.
    const int salvato = dup(STDOUT_FILENO);
    dup2(tubo[1], STDOUT_FILENO);
    stampaMappa(f.mappa, 9, 10);
    // This also drops the copy of the write end held by standard output. Together with the close
    // of tubo[1] it leaves no writer, which lets the read loop reach end of file instead of
    // blocking.
    dup2(salvato, STDOUT_FILENO);
    close(salvato);
    close(tubo[1]);
    std::string letto;
    char pezzo[4096];
    ssize_t n;
    while ((n = read(tubo[0], pezzo, sizeof pezzo)) > 0) letto.append(pezzo, static_cast<std::size_t>(n));
    close(tubo[0]);
    EXPECT_EQ(letto, componi(f.mappa, 9, 10));
}

}  // namespace
