// Matches that run out their 120-second clock: the top scorer wins at the first
// move after the clock, and a next match follows even when the top scorer never
// moves again. Each test takes over two minutes.
#include <signal.h>

#include "match_helpers.h"

using namespace testsupport;

namespace {

using Clock = std::chrono::steady_clock;

// Asks for the time every half second until the clock says 120.
bool aspetta_fine_tempo(GiocatoreDiProva& g) {
    const auto until = Clock::now() + 135s;
    while (Clock::now() < until) {
        if (g->time_reply() == 120) return true;
        std::this_thread::sleep_for(500ms);
    }
    return false;
}

std::string da_uno_a(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += std::to_string(i) + "\n";
    return text;
}

// Some move that the server resolves: any key from the current position.
std::string una_mossa(GiocatoreDiProva& g) { return g->move('w', g.r, g.c); }

// After a match ended by time-out: the player gets "y", logs in again into a new map.
void nuova_partita(const ServerProcess& server, GiocatoreDiProva& g, Clock::time_point since) {
    ASSERT_TRUE(aspetta_prossima(g, 20s)) << g.nick;
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - since).count(), 3.9);
    ASSERT_TRUE(accedi(g));
    ASSERT_TRUE(server.wait_for_log("Nuova mappa generata in data ", 5s, 2));
    const MapDump map = last_map_dump(server.log());
    ASSERT_TRUE(map.ok);
    EXPECT_EQ(map.cells[g.r][g.c], ' ');
    EXPECT_LE(g->time_reply(), 6);
}

enum class Uscita { Reset, LeaveCommand, UnknownByte };

struct Modo {
    const char* name;
    Uscita uscita;
};

void PrintTo(const Modo& m, std::ostream* os) { *os << m.name; }

}  // namespace

TEST(TimeOut, TopScorerWinsAtTheFirstMoveAfterTheClock) {
    ServerProcess server;
    GiocatoreDiProva leader, other;
    ASSERT_TRUE(entra(server.port(), other, "inseguitore"));
    ASSERT_TRUE(entra(server.port(), leader, "capolista"));
    const MapDump map = mappa_corrente(server);
    ASSERT_TRUE(map.ok);
    ASSERT_TRUE(prendi_indizio(leader, map, 0));

    ASSERT_TRUE(aspetta_fine_tempo(leader));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(other->time_reply(), 120) << "the clock stops at 120";
    EXPECT_EQ(server.out(), da_uno_a(120));

    EXPECT_EQ(una_mossa(other), "f");
    EXPECT_EQ(una_mossa(leader), "v");
    const auto over_at = Clock::now();
    EXPECT_EQ(count_of(server.log(), "ha vinto la partita!"), 0) << "a time-out leaves no treasure victory line";
    // One line names the top scorer and its clue, and the next match adds none.
    const std::string vittoria_tempo = "Tempo scaduto in data : " + kData +
                                       ", l'utente capolista ha vinto la partita con 1 indizi!";
    EXPECT_EQ(lines_matching(server.log(), vittoria_tempo), 1) << server.log();
    nuova_partita(server, other, over_at);
    nuova_partita(server, leader, over_at);
    EXPECT_EQ(count_of(server.log(), "Tempo scaduto in data"), 1);
}

TEST(TimeOut, DisconnectedTopScorerIsNoGhostThatWins) {
    ServerProcess server;
    GiocatoreDiProva leader, other;
    ASSERT_TRUE(entra(server.port(), other, "rimasto"));
    ASSERT_TRUE(entra(server.port(), leader, "sparito"));
    const MapDump map = mappa_corrente(server);
    ASSERT_TRUE(map.ok);
    ASSERT_TRUE(prendi_indizio(leader, map, 0));
    leader->reset();

    ASSERT_TRUE(aspetta_fine_tempo(other));
    EXPECT_EQ(una_mossa(other), "v") << "the player who is left is the top scorer";
    nuova_partita(server, other, Clock::now());
}

class TopScorerNeverMovesAgain : public testing::TestWithParam<Modo> {};

TEST_P(TopScorerNeverMovesAgain, TheOthersStillGetTheNextMatch) {
    ServerProcess server;
    GiocatoreDiProva leader, other;
    ASSERT_TRUE(entra(server.port(), other, "paziente"));
    ASSERT_TRUE(entra(server.port(), leader, "assente"));
    const MapDump map = mappa_corrente(server);
    ASSERT_TRUE(map.ok);
    ASSERT_TRUE(prendi_indizio(leader, map, 0));

    ASSERT_TRUE(aspetta_fine_tempo(other));
    EXPECT_EQ(una_mossa(other), "f");
    std::this_thread::sleep_for(500ms);
    switch (GetParam().uscita) {
        case Uscita::Reset: leader->reset(); break;
        case Uscita::LeaveCommand: ASSERT_TRUE(leader->leave(leader.r, leader.c)); break;
        case Uscita::UnknownByte: ASSERT_TRUE(leader->send_raw("x")); break;
    }
    const auto gone_at = Clock::now();
    nuova_partita(server, other, gone_at);

    // The top scorer's nickname is free again too.
    if (GetParam().uscita != Uscita::Reset) {
        EXPECT_TRUE(aspetta_prossima(leader, 10s)) << "its handler went through the hand-over as well";
        EXPECT_TRUE(accedi(leader));
    } else {
        GiocatoreDiProva again;
        again.conn = std::make_unique<ProtocolClient>(server.port());
        again.nick = "assente";
        again.pwd = "pw";
        EXPECT_TRUE(accedi(again));
    }
    EXPECT_EQ(count_of(server.log(), "Nuova mappa generata in data "), 2);
}

INSTANTIATE_TEST_SUITE_P(TimeOut, TopScorerNeverMovesAgain,
                         testing::Values(Modo{"Reset", Uscita::Reset}, Modo{"LeaveCommand", Uscita::LeaveCommand},
                                         Modo{"UnknownByte", Uscita::UnknownByte}),
                         [](const testing::TestParamInfo<Modo>& info) { return std::string(info.param.name); });

TEST(TimeOut, InterruptedServerEndsWithZeroOnceTheMatchAndItsPlayersAreDone) {
    ServerProcess server;
    GiocatoreDiProva g;
    ASSERT_TRUE(entra(server.port(), g, "ultimo"));
    ASSERT_EQ(server.signal_and_wait(SIGINT, 1s), -1);
    // Still served after the interrupt, match and all.
    EXPECT_GE(g->time_reply(), 0);
    EXPECT_EQ(g->users_info(), users_info_line("ultimo", g.r, g.c, '0'));
    ASSERT_TRUE(g->leave(g.r, g.c));
    ASSERT_TRUE(g->send_raw("c"));
    EXPECT_TRUE(g->wait_closed());
    // The clock goes on to 120; then nothing is left and the process ends.
    EXPECT_EQ(server.signal_and_wait(0, 1s), -1) << "ended before its match clock";
    EXPECT_EQ(server.wait_exit(135s), 0) << server.err();
    EXPECT_EQ(server.out(), da_uno_a(120));
}
