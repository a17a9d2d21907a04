// The players list read from the users-info text.
#include <gtest/gtest.h>
#include <string>

#include "protocol.h"
#include "users_info.h"

using namespace tesoro;

TEST(TesoroUsersInfo, LinesBecomePlayersInListOrder) {
    // Two good lines with one unrelated line between them, then a line whose row is not a number
    // and an empty one. Only bob and "al ice" may come out; the second shows that a nickname can
    // hold a space.
    const std::string testo =
        "\033[1;34mGiocatore : \033[0mbob\033[1;34m Coordinate : \033[0m[3][12]"
        "\033[1;34m Indizi Trovati : \033[0m1\n"
        "una riga qualsiasi\n"
        "\033[1;34mGiocatore : \033[0mal ice\033[1;34m Coordinate : \033[0m[0][7]"
        "\033[1;34m Indizi Trovati : \033[0m4\n"
        "\033[1;34mGiocatore : \033[0mrotto\033[1;34m Coordinate : \033[0m[x][7]"
        "\033[1;34m Indizi Trovati : \033[0m0\n"
        "\n";
    const auto giocatori = leggiInfoUtenti(testo);
    ASSERT_EQ(giocatori.size(), 2u);
    EXPECT_EQ(giocatori[0].nick, "bob");
    EXPECT_EQ(giocatori[0].riga, 3);
    EXPECT_EQ(giocatori[0].colonna, 12);
    // The score is kept as a character, so it is compared with '1' and not with the number 1.
    EXPECT_EQ(giocatori[0].punteggio, '1');
    EXPECT_EQ(giocatori[1].nick, "al ice");
    EXPECT_EQ(giocatori[1].punteggio, '4');
    EXPECT_TRUE(inElenco(giocatori, "bob"));
    EXPECT_FALSE(inElenco(giocatori, "rotto"));
    // The search goes by cell and skips the nickname given as one's own: bob stands at [3][12], so
    // alice finds him there and bob finds nobody.
    ASSERT_NE(giocatoreIn(giocatori, 3, 12, "alice"), nullptr);
    EXPECT_EQ(giocatoreIn(giocatori, 3, 12, "bob"), nullptr) << "never oneself";
    EXPECT_TRUE(leggiInfoUtenti("\n").empty());
    EXPECT_TRUE(leggiInfoUtenti("").empty());
    // A text cut in the middle of a line keeps the whole lines before it.
    EXPECT_EQ(leggiInfoUtenti(testo.substr(0, testo.find("al ice") + 3)).size(), 1u);
    EXPECT_FALSE(giocatori[0].assente);

    // A player whose connection dropped keeps its line, with the away mark after its clues.
    const std::string via = std::string("\033[1;34mGiocatore : \033[0mcarla\033[1;34m Coordinate : \033[0m[2][5]") +
                            "\033[1;34m Indizi Trovati : \033[0m3" + protocol::INFO_ASSENTE + "\n";
    // Carla's line goes first, so the earlier players move up by one index: bob is now at 1, and
    // his missing mark shows that hers does not spill onto the next line. The line with the bad
    // row is still left out, hence three.
    const auto con_assente = leggiInfoUtenti(via + testo);
    ASSERT_EQ(con_assente.size(), 3u);
    EXPECT_EQ(con_assente[0].nick, "carla");
    EXPECT_EQ(con_assente[0].punteggio, '3');
    EXPECT_EQ(con_assente[0].colonna, 5);
    EXPECT_TRUE(con_assente[0].assente);
    EXPECT_FALSE(con_assente[1].assente);
}
