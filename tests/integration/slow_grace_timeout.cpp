// A match ended by its clock while the top scorer's connection is down and
// its place held: the held record is still the top scorer, so coming back
// within the hand-over's limit it wins at its next move; staying away it
// holds the next match back no longer than that limit. Each test takes over
// two minutes.
#include <cstdlib>

#include "match_helpers.h"

using namespace testsupport;

namespace {

using Clock = std::chrono::steady_clock;

bool aspetta_fine_tempo(GiocatoreDiProva& g) {
    const auto until = Clock::now() + 135s;
    while (Clock::now() < until) {
        if (g->time_reply() >= 120) return true;
        std::this_thread::sleep_for(500ms);
    }
    return false;
}

// Two players on a server with a grace time of 60 s: the top scorer (one
// clue) has dropped, and the clock has run out.
struct Partita {
    std::unique_ptr<ServerProcess> server;
    GiocatoreDiProva alto, basso;
    MapDump map{};

    void prepara() {
        setenv("TESORO_GRACE_S", "60", 1);
        server = std::make_unique<ServerProcess>();
        unsetenv("TESORO_GRACE_S");
        ASSERT_TRUE(entra(server->port(), alto, "alto"));
        ASSERT_TRUE(entra(server->port(), basso, "basso"));
        map = mappa_corrente(*server);
        ASSERT_TRUE(map.ok);
        ASSERT_TRUE(prendi_indizio(alto, map, 0));
        ASSERT_TRUE(aspetta_fine_tempo(basso));
        alto->reset();
        ASSERT_TRUE(server->wait_for_log("Utente alto in attesa di ritorno in Data ", 5s));
    }
};

}  // namespace

TEST(SlowGrazia, TheHeldTopScorerComesBackAndWinsAtItsMove) {
    Partita p;
    ASSERT_NO_FATAL_FAILURE(p.prepara());
    // The first move after the clock: the top scorer is away, so the match is
    // over for this one and nobody has won yet.
    EXPECT_EQ(p.basso->move('w', p.basso.r, p.basso.c), "f");
    p.alto.conn = std::make_unique<ProtocolClient>(p.server->port());
    ASSERT_EQ(p.alto->login("alto", "pw"), 'y');
    auto pos = p.alto->read_pos();
    ASSERT_TRUE(pos.ok);
    EXPECT_EQ(pos.r, p.alto.r);
    EXPECT_EQ(pos.c, p.alto.c);
    EXPECT_EQ(p.alto->move('w', pos.r, pos.c), "v");
    EXPECT_TRUE(p.server->wait_for_log("l'utente alto ha vinto la partita con 1 indizi!", 5s)) << p.server->log();
    EXPECT_TRUE(aspetta_prossima(p.basso, 20s));
}

TEST(SlowGrazia, AHeldTopScorerThatStaysAwayHoldsTheNextMatchBackOnlyUpToTheLimit) {
    Partita p;
    ASSERT_NO_FATAL_FAILURE(p.prepara());
    const auto t0 = Clock::now();
    EXPECT_EQ(p.basso->move('w', p.basso.r, p.basso.c), "f");
    ASSERT_TRUE(aspetta_prossima(p.basso, 60s));
    const double attesa = std::chrono::duration<double>(Clock::now() - t0).count();
    RecordProperty("secondi_al_segnale", std::to_string(attesa));
    // The hand-over's limit (30 s) and its pause (4 s), not the grace time (60 s).
    EXPECT_GE(attesa, 25.0);
    EXPECT_LE(attesa, 45.0);
    EXPECT_EQ(count_of(p.server->log(), "ha vinto la partita"), 0);
    // The record went with the match: the next login starts afresh.
    ASSERT_TRUE(accedi(p.basso));
    p.alto.conn = std::make_unique<ProtocolClient>(p.server->port());
    ASSERT_EQ(p.alto->login("alto", "pw"), 'y');
    auto pos = p.alto->read_pos();
    ASSERT_TRUE(pos.ok);
    EXPECT_NE(p.basso->users_info().find(users_info_line("alto", pos.r, pos.c, '0')), std::string::npos);
}
