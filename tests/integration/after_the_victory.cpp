// Moves that reach the server after a match has its winner: the match is
// over, so they are answered "f" and change nothing. In particular no clue
// is taken and no score is given, not even to a record of the same nickname
// that a new login of that account has added meanwhile, waiting for the next
// map: that record must start the next match with no clue.
#include "match_helpers.h"

using namespace testsupport;

TEST(AfterTheVictory, LateBumpIntoAClueScoresNothingForTheNextMatch) {
    ServerProcess server;
    GiocatoreDiProva winner, late;
    ASSERT_TRUE(entra(server.port(), winner, "vince"));
    ASSERT_TRUE(entra(server.port(), late, "tardi"));
    const MapDump map = mappa_corrente(server);
    ASSERT_TRUE(map.ok) << server.log();

    // The late player stands next to clue 0, which anyone may read.
    char key = 0;
    ASSERT_TRUE(cammina_vicino(late, map, map.indizio_r[0], map.indizio_c[0], &key));

    std::string answer;
    ASSERT_TRUE(segui_la_catena(winner, map, &answer));
    ASSERT_EQ(answer, "v");

    // The victory logged everyone out: the same account logs in again from a
    // second connection and waits for the next map.
    GiocatoreDiProva again;
    again.conn = std::make_unique<ProtocolClient>(server.port());
    again.nick = late.nick;
    again.pwd = late.pwd;
    ASSERT_EQ(again->login(again.nick, again.pwd), 'y');

    // The first connection, still in the finished match, bumps into clue 0.
    EXPECT_EQ(late->move(key, late.r, late.c), "f");

    const std::string spawn = again->read_exact(3, 20s);
    ASSERT_EQ(spawn.size(), 3u) << "no spawn on the next map";
    EXPECT_EQ(spawn[2], 'O');
    const int r = static_cast<signed char>(spawn[0]);
    const int c = static_cast<signed char>(spawn[1]);
    EXPECT_TRUE(lista_diventa(again, users_info_line(again.nick, r, c, '0')))
        << "a move of the finished match scored for the next one";
}
