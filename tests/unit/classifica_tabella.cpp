// The match history's table: nicknames made safe for a terminal, their width
// in columns, and a leaderboard whose columns line up.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tabella.h"

namespace {

using classifica::larghezza;
using classifica::testo_sicuro;

TEST(ClassificaTabella, SafeTextEscapesEverythingThatIsNotPlainPrintable) {
    struct Caso {
        std::string dentro, fuori;
        std::size_t colonne;
    };
    const Caso casi[] = {
        {"anna", "anna", 4},
        {"Niccolò", "Niccolò", 7},
        {"\x1b[2J\x1b[31mrosso", "\\x1b[2J\\x1b[31mrosso", 20},
        {"a\rb\nc\td\x7f", "a\\x0db\\x0ac\\x09d\\x7f", 20},
        {"\xc2\x9b"
         "31m",
         "\\xc2\\x9b31m", 11},                    // C1 control (CSI) written in UTF-8
        {"\xff\xfe", "\\xff\\xfe", 8},            // bytes that are never UTF-8
        {"\xc3", "\\xc3", 4},                     // a sequence cut short
        {"\xc0\xaf", "\\xc0\\xaf", 8},            // an overlong form
        {"\xed\xa0\x80", "\\xed\\xa0\\x80", 12},  // a surrogate
        {"abc\xe2\x80\xae"
         "fed",
         "abc\\u{202e}fed", 14},                // right-to-left override
        {"x\xe2\x80\x8by", "x\\u{200b}y", 10},  // zero-width space
        {"\\x1b", "\\x1b", 4},                  // the server's own escape stays readable
        {"東京", "東京", 4},
        {"e\xcc\x81", "e\xcc\x81", 1},  // e and a combining accent
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.dentro);
        const std::string s = testo_sicuro(c.dentro, 100);
        EXPECT_EQ(s, c.fuori);
        EXPECT_EQ(larghezza(s), c.colonne);
        for (unsigned char b : s) EXPECT_TRUE(b >= 0x20 && b != 0x7f) << "raw control byte " << int(b);
    }
}

TEST(ClassificaTabella, SafeTextIsCutToTheColumnsWithAnEllipsis) {
    struct Caso {
        std::string dentro;
        std::size_t colonne;
        std::string fuori;
    };
    const Caso casi[] = {
        {"abcdef", 6, "abcdef"},
        {"abcdefg", 6, "abcde…"},
        {"東京大阪", 8, "東京大阪"},
        {"東京大阪", 7, "東京大…"},
        {"東京大阪", 6, "東京…"},  // a wide character is never cut in half
        {"ab\x1b"
         "cd",
         6, "ab…"},  // nor an escape
        {"òòòòòòò", 4, "òòò…"},
        {"abc", 0, ""},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.dentro + " / " + std::to_string(c.colonne));
        const std::string s = testo_sicuro(c.dentro, c.colonne);
        EXPECT_EQ(s, c.fuori);
        EXPECT_LE(larghezza(s), c.colonne);
    }
}

// Random bytes, biased towards the ones that start or continue UTF-8
// sequences and towards controls: whatever comes in, nothing unsafe goes out
// and the cut always fits.
TEST(ClassificaTabella, SafeTextHoldsForArbitraryBytes) {
    std::mt19937 caso(20261222);
    const unsigned char scelte[] = {0x00, 0x07, 0x1b, 0x7f, 0x80, 0x9b, 0xbf, 0xc2, 0xc3, 0xe2, 0xe6,
                                    0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff, 'a',  '\\', '[',  ' '};
    for (int giro = 0; giro < 3000; ++giro) {
        std::string dentro;
        const int lung = static_cast<int>(caso() % 40);
        for (int k = 0; k < lung; ++k)
            dentro.push_back(static_cast<char>(caso() % 3 == 0 ? caso() % 256 : scelte[caso() % sizeof scelte]));
        const std::size_t colonne = caso() % 24;
        const std::string s = testo_sicuro(dentro, colonne);
        SCOPED_TRACE(testo_sicuro(dentro, 1000));
        ASSERT_LE(larghezza(s), colonne);
        for (unsigned char b : s) ASSERT_TRUE(b >= 0x20 && b != 0x7f) << int(b);
        // What comes out is valid UTF-8 with nothing left to escape in it.
        ASSERT_EQ(testo_sicuro(s, 1000), s);
    }
}

std::vector<std::string> righe_di(const std::string& testo) {
    std::vector<std::string> r;
    std::istringstream in(testo);
    for (std::string l; std::getline(in, l);) r.push_back(l);
    return r;
}

// The display column at which byte offset k of a line starts.
std::size_t colonna(const std::string& riga, std::size_t k) { return larghezza(riga.substr(0, k)); }

TEST(ClassificaTabella, ReportListsTheLeaderboardInAlignedColumns) {
    storico::Storico s;
    s.partite = 8;
    s.vittorie = 7;
    s.vittorie_tempo = 2;
    s.righe = 300;
    s.righe_ignorate = 3;
    s.vittorie_di = {{"anna", 1}, {"Niccolò", 3}, {"東京", 2}, {"\x1b[31mzeta", 1}, {std::string(200, 'w'), 0}};
    s.vittorie_di.erase(std::string(200, 'w'));
    s.vittorie_di[std::string(60, 'q')] = 2;
    s.vittorie_tesoro_di = {{"anna", 1}, {"Niccolò", 2}, {"東京", 2}, {std::string(60, 'q'), 1}};
    s.vittorie_tempo_di = {{"Niccolò", 1}, {"\x1b[31mzeta", 1}};
    const std::string t = classifica::resoconto(s);
    const std::vector<std::string> r = righe_di(t);
    ASSERT_GE(r.size(), 13u) << t;
    EXPECT_EQ(r[0], "Partite giocate: 8");
    EXPECT_EQ(r[1], "Partite vinte: 7");
    EXPECT_EQ(r[2], "Vinte al tesoro: 5, allo scadere del tempo: 2");
    EXPECT_EQ(r[3], "Righe lette: 300, righe ignorate: 3");
    EXPECT_EQ(r[4], "");
    EXPECT_EQ(r[5], "Classifica");
    EXPECT_EQ(r[6].find("Pos."), 0u);
    // The columns of old come first, then the victories by kind.
    EXPECT_LT(r[6].find("Quota"), r[6].find("Tesoro"));
    EXPECT_LT(r[6].find("Tesoro"), r[6].find("Tempo"));
    // Most victories first; ties share a position and keep the nicknames' order.
    const std::vector<std::pair<std::string, std::string>> attese = {
        {"1", "Niccolò"}, {"2", std::string(31, 'q') + "…"}, {"2", "東京"}, {"4", "\\x1b[31mzeta"}, {"4", "anna"}};
    ASSERT_EQ(r.size(), 8 + attese.size()) << t;
    const std::size_t w = larghezza(r[6]);
    for (std::size_t k = 0; k < attese.size(); ++k) {
        const std::string& riga = r[8 + k];
        SCOPED_TRACE(riga);
        EXPECT_EQ(larghezza(riga), w) << "every line of the table is as wide as its header";
        const std::size_t pos = riga.find_first_not_of(' ');
        EXPECT_EQ(riga.substr(pos, attese[k].first.size()), attese[k].first);
        const std::size_t nick = riga.find(attese[k].second);
        ASSERT_NE(nick, std::string::npos);
        EXPECT_EQ(colonna(riga, nick), colonna(r[6], r[6].find("Giocatore"))) << "nicknames start under their title";
        for (unsigned char b : riga) EXPECT_NE(b, 0x1b);
    }
    EXPECT_NE(r[8].find("3  37,5%       2      1"), std::string::npos) << r[8];
    EXPECT_NE(r[11].find("1  12,5%       0      1"), std::string::npos) << r[11];
    EXPECT_NE(r[12].find("1  12,5%       1      0"), std::string::npos) << r[12];
}

TEST(ClassificaTabella, ReportWithoutVictoriesSaysSo) {
    storico::Storico s;
    s.partite = 2;
    s.righe = 50;
    const std::string t = classifica::resoconto(s);
    EXPECT_EQ(
        t,
        "Partite giocate: 2\nPartite vinte: 0\nVinte al tesoro: 0, allo scadere del tempo: 0\nRighe lette: 50, righe ignorate: "
        "0\n\nNessuna vittoria nel registro.\n");
}

TEST(ClassificaTabella, VictoriesWithoutAnyMatchLineShowNoShare) {
    storico::Storico s;
    s.vittorie = 1;
    s.vittorie_di["anna"] = 1;
    const std::string t = classifica::resoconto(s);
    EXPECT_NE(t.find("anna  "), std::string::npos) << t;
    EXPECT_EQ(t.find('%'), std::string::npos) << t;
}

}  // namespace
