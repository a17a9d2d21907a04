// A match that runs out of time with the classic client in a terminal: the
// player who is not the top scorer reads the notice of the game and, under
// it, who won and why. Takes over two minutes.
#include "../integration/match_helpers.h"
#include "client_helpers.h"

namespace {

using namespace cliente2e;
using testsupport::GiocatoreDiProva;
using testsupport::ServerProcess;

constexpr const char* GIA_TROVATO = "\033[1;31mIl tesoro è già stato Trovato\n\033[0m";

TEST(ClientTimeout, TheOtherPlayerReadsWhoWonAtTheClockAndWhy) {
    ServerProcess server;
    register_with_client(server.port(), "lia", "pw");
    Client c(server.port());
    c.login("lia", "pw");
    GiocatoreDiProva bob;
    ASSERT_TRUE(testsupport::entra(server.port(), bob, "bob"));
    const testsupport::MapDump m = testsupport::mappa_corrente(server);
    ASSERT_TRUE(m.ok);
    ASSERT_TRUE(testsupport::prendi_indizio(bob, m, 0));
    // Past the clock's end lia moves first: she is told the match is over.
    // bob, the top scorer, wins at his next move, and the line under lia's
    // notice then names him.
    ASSERT_TRUE(server.wait_for_out("120\n", 135s)) << server.out();
    c.line("w");
    ASSERT_TRUE(c.expect(GIA_TROVATO, 10s)) << c.pty.since(c.pos);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(testsupport::decode_answer(bob->move('w', bob.r, bob.c)).kind, testsupport::Answer::Victory);
    EXPECT_TRUE(
        c.expect("\033[1;33mTempo scaduto: nessuno ha trovato il tesoro, ha vinto bob con 1 indizio.\n\033[0m", 10s))
        << c.pty.since(c.pos);
    ASSERT_TRUE(c.expect(PAUSA, 30s)) << c.pty.since(c.pos);
    c.key("\x03");
    EXPECT_EQ(c.wait_exit(), 0);
}

}  // namespace
