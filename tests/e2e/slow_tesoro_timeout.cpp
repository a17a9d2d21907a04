// A match that runs out of time in the full-screen client: nobody presses a
// key, and at 120 seconds tesoro asks for the outcome by itself.
#include "tesoro_helpers.h"

using namespace tesoroe2e;

TEST(TesoroTimeout, AtTheEndOfTheClockTheOutcomeComesWithoutAKey) {
    testsupport::ServerProcess server;
    registra(server.port(), "alice");
    Tesoro t(server.port());
    t.accedi("alice", "pw");
    // The only player is the top scorer: the move tesoro sends at 120 s wins.
    // The plain text first, then the one that says how, from the server's feed.
    EXPECT_TRUE(t.vede("Tempo scaduto: vinci tu con 0 indizi", 135s)) << t.schermo();
    EXPECT_TRUE(t.vede("Tempo rimasto: 0 s", 2s)) << t.schermo();
    // And the next match follows, still without a key.
    EXPECT_TRUE(server.wait_for_log("L'utente alice si e' connesso", 20s, 2)) << server.log();
    EXPECT_TRUE(t.pty.wait_screen_until(
        [](const testsupport::VirtualScreen& s) {
            return s.contains("Adesso puoi iniziare a giocare!") && !s.contains("Complimenti") &&
                   !s.contains("vinci tu");
        },
        10s))
        << t.schermo();
}

TEST(TesoroTimeout, WhenTheClockRunsOutTheTopScorerIsNamed) {
    testsupport::ServerProcess server;
    registra(server.port(), "alice");
    Tesoro t(server.port());
    t.accedi("alice", "pw");
    GiocatoreDiProva bob;
    ASSERT_TRUE(testsupport::entra(server.port(), bob, "bob"));
    const MapDump m = testsupport::mappa_corrente(server);
    ASSERT_TRUE(m.ok);
    ASSERT_TRUE(testsupport::prendi_indizio(bob, m, 0));
    // At 120 s tesoro's own move meets the time-out and is told the match is
    // over; bob, the top scorer with one clue, wins at his next move, and
    // tesoro then names him.
    ASSERT_TRUE(t.vede("Tempo scaduto", 135s)) << t.schermo();
    EXPECT_EQ(testsupport::decode_answer(bob->move('w', bob.r, bob.c)).kind, testsupport::Answer::Victory);
    EXPECT_TRUE(t.vede("Tempo scaduto: vince bob con 1 indizio", 3s)) << t.schermo();
}
