// Whole matches: one player follows the clue chain to the treasure and wins, the
// others learn it at their next command, everyone gets the next-match signal no
// sooner than 4 seconds later and logs in again into a freshly generated map.
#include "match_helpers.h"

using namespace testsupport;

namespace {

using Clock = std::chrono::steady_clock;

// Waits for "y" and returns how long after since it came; negative when it did not.
double secondi_alla_prossima(GiocatoreDiProva& g, Clock::time_point since) {
    if (!aspetta_prossima(g, 20s)) return -1;
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Logs every player in again and checks that they are on a new map, with a new clock.
void rientrano(const ServerProcess& server, std::vector<GiocatoreDiProva*> players) {
    for (auto* g : players) ASSERT_TRUE(accedi(*g)) << g->nick;
    ASSERT_TRUE(server.wait_for_log("Nuova mappa generata in data ", 5s, 2));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(count_of(server.log(), "Nuova mappa generata in data "), 2) << "one new map, one generator";
    const MapDump map = last_map_dump(server.log());
    ASSERT_TRUE(map.ok);
    for (auto* g : players) EXPECT_EQ(map.cells[g->r][g->c], ' ') << g->nick;
    const int32_t seconds = players.front()->conn->time_reply();
    EXPECT_GE(seconds, 0);
    EXPECT_LE(seconds, 6) << "the new match has a clock of its own";
    // Newest login first, every score back to 0.
    std::string expected;
    for (auto* g : players) expected.insert(0, users_info_line(g->nick, g->r, g->c, '0'));
    EXPECT_TRUE(lista_diventa(*players.front(), expected));
}

}  // namespace

TEST(WholeMatch, ChainToTheTreasureWinsAndTheNextMatchFollows) {
    ServerProcess server;
    const std::string long_nick = "vincitore_con_un_nome_lungo_" + std::string(40, 'x');  // past 49 characters
    GiocatoreDiProva winner, other;
    ASSERT_TRUE(entra(server.port(), winner, long_nick));
    ASSERT_TRUE(entra(server.port(), other, "secondo"));
    const MapDump map = mappa_corrente(server);
    ASSERT_TRUE(map.ok) << server.log();

    // The winner takes the whole chain and stops next to the treasure. The
    // other player also takes it and waits next to the treasure too, unless
    // the winner holds the treasure's only free side: then it waits where it
    // is, and its move after the end is a step instead of a bump.
    ASSERT_TRUE(prendi_la_catena(winner, map));
    char win_key = 0;
    ASSERT_TRUE(cammina_vicino(winner, map, map.tesoro_r, map.tesoro_c, &win_key));
    ASSERT_TRUE(prendi_la_catena(other, map));
    char bump_key = 0;
    if (!cammina_vicino(other, map, map.tesoro_r, map.tesoro_c, &bump_key)) bump_key = kTasti[0];
    EXPECT_NE(other->users_info().find(users_info_line("secondo", other.r, other.c, '4')), std::string::npos);

    const std::string answer = winner->move(win_key, winner.r, winner.c);
    const auto won_at = Clock::now();
    EXPECT_EQ(answer, "v");
    EXPECT_TRUE(winner->silent_for(300ms)) << "the victory notice comes alone";
    // The log shows the first 64 bytes of a nickname, then the cut mark.
    EXPECT_EQ(
        lines_matching(server.log(), re_quote("L'utente " + long_nick.substr(0, 64) + "\\... ha vinto la partita!")), 1)
        << server.log();

    // Everyone has been logged out: the list is empty, and its text is a lone newline.
    EXPECT_EQ(other->users_info(), "\n");
    // A move after the end never wins, not even onto the treasure with the chain complete.
    EXPECT_EQ(other->move(bump_key, other.r, other.c), "f");
    const auto over_at = Clock::now();
    EXPECT_EQ(count_of(server.log(), "ha vinto la partita!"), 1);

    const double other_wait = secondi_alla_prossima(other, over_at);
    const double winner_wait = secondi_alla_prossima(winner, won_at);
    EXPECT_GE(other_wait, 3.9);
    EXPECT_LT(other_wait, 8);
    EXPECT_GE(winner_wait, 3.9);
    rientrano(server, {&winner, &other});
}

TEST(WholeMatch, LeavingAfterTheEndStillGetsTheNextMatchSignal) {
    ServerProcess server;
    GiocatoreDiProva winner, other;
    ASSERT_TRUE(entra(server.port(), winner, "vince"));
    ASSERT_TRUE(entra(server.port(), other, "esce"));
    const MapDump map = mappa_corrente(server);
    ASSERT_TRUE(map.ok);
    std::string answer;
    ASSERT_TRUE(segui_la_catena(winner, map, &answer));
    ASSERT_EQ(answer, "v");
    ASSERT_TRUE(other->leave(other.r, other.c));
    const auto left_at = Clock::now();
    EXPECT_GE(secondi_alla_prossima(other, left_at), 3.9);
    EXPECT_TRUE(aspetta_prossima(winner, 10s));
    rientrano(server, {&other, &winner});
}

TEST(WholeMatch, HandOverWaitsForAnIdlePlayerWithoutSpinning) {
    ServerProcess server;
    GiocatoreDiProva winner, idle;
    ASSERT_TRUE(entra(server.port(), winner, "rapido"));
    ASSERT_TRUE(entra(server.port(), idle, "fermo"));
    const MapDump map = mappa_corrente(server);
    ASSERT_TRUE(map.ok);
    std::string answer;
    ASSERT_TRUE(segui_la_catena(winner, map, &answer));
    ASSERT_EQ(answer, "v");

    // The winner's handler waits for the idle player, asleep between its looks.
    EXPECT_LT(cpu_during(server.pid(), 1500ms), 0.3);
    EXPECT_GE(idle->time_reply(), 0) << "time requests are still answered";
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(winner->silent_for(100ms)) << "the signal came before every player had left";
    EXPECT_EQ(idle->move('w', idle.r, idle.c), "f");
    const auto over_at = Clock::now();
    EXPECT_GE(secondi_alla_prossima(winner, over_at), 3.9);
    EXPECT_GE(secondi_alla_prossima(idle, over_at), 3.9);
}
