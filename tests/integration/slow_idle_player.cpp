// A player who walked away before the match ended and never sends another
// command: the end-of-match hand-over waits for it for 30 seconds, then
// goes on without it. Its next command is told the match is over and is
// followed by the next-match signal after the usual pause. The first test takes about
// 35 seconds, the second, which first runs out the match clock, about 2.5
// minutes.
#include "match_helpers.h"

using namespace testsupport;

namespace {

using Clock = std::chrono::steady_clock;

double secondi_da(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The idle player's first command after the next map exists: "f", then,
// after the pause every finished player gets and without waiting for
// anyone, "y"; it then logs in again onto a free cell of the new map.
void torna_il_ritardatario(const ServerProcess& server, GiocatoreDiProva& assente) {
    EXPECT_EQ(assente->move('d', assente.r, assente.c), "f");
    const auto f_at = Clock::now();
    EXPECT_TRUE(aspetta_prossima(assente, 6s)) << "no next-match signal after the pause";
    EXPECT_GE(secondi_da(f_at), 3.5) << "the signal could reach the client with the notice";
    ASSERT_TRUE(accedi(assente));
    MapDump nuova = mappa_corrente(server, 2);
    ASSERT_TRUE(nuova.ok);
    EXPECT_EQ(nuova.cells[assente.r][assente.c], ' ');
}

// Asks for the time every half second until the clock says 120.
bool aspetta_fine_tempo(GiocatoreDiProva& g) {
    const auto until = Clock::now() + 135s;
    while (Clock::now() < until) {
        if (g->time_reply() == 120) return true;
        std::this_thread::sleep_for(500ms);
    }
    return false;
}

}  // namespace

TEST(GiocatoreAssente, HandOverAfterAVictoryGoesOnAfterThirtySeconds) {
    ServerProcess server;
    GiocatoreDiProva vincitore, assente, fantasma;
    ASSERT_TRUE(entra(server.port(), fantasma, "fantasma"));
    ASSERT_TRUE(entra(server.port(), assente, "assente"));
    ASSERT_TRUE(entra(server.port(), vincitore, "vincitore"));
    MapDump m = mappa_corrente(server);
    ASSERT_TRUE(m.ok);
    std::string esito;
    ASSERT_TRUE(segui_la_catena(vincitore, m, &esito));
    ASSERT_EQ(esito, "v");
    const auto fine = Clock::now();

    // The winner waits for the idle player, but not for ever.
    EXPECT_TRUE(vincitore->silent_for(25s)) << "the hand-over did not wait for the player still in the game";
    ASSERT_TRUE(aspetta_prossima(vincitore, 20s)) << "the hand-over waited for ever";
    EXPECT_GE(secondi_da(fine), 33.5);
    EXPECT_LE(secondi_da(fine), 40.0);
    ASSERT_TRUE(accedi(vincitore));

    // The other idle player's account is played from another client
    // meanwhile; the late leave command of the old connection takes that
    // player neither off the list nor off the map.
    GiocatoreDiProva doppio;
    doppio.conn = std::make_unique<ProtocolClient>(server.port());
    doppio.nick = "fantasma";
    doppio.pwd = "pw";
    ASSERT_TRUE(accedi(doppio));
    ASSERT_TRUE(fantasma->leave(doppio.r, doppio.c));
    EXPECT_TRUE(aspetta_prossima(fantasma, 6s)) << "the late leave did not go through the hand-over";
    EXPECT_EQ(fantasma->login("fantasma", "pw"), 'g');

    // The idle player's next command learns that its match is over; its
    // old move touches nothing on the new map.
    torna_il_ritardatario(server, assente);
    EXPECT_NE(vincitore.r * 20 + vincitore.c, assente.r * 20 + assente.c);
    EXPECT_TRUE(lista_diventa(vincitore, users_info_line("assente", assente.r, assente.c, '0') +
                                             users_info_line("fantasma", doppio.r, doppio.c, '0') +
                                             users_info_line("vincitore", vincitore.r, vincitore.c, '0')));
    EXPECT_EQ(decode_answer(vincitore->move('w', vincitore.r, vincitore.c)).kind, Answer::Position);
}

// Nobody wins a match that ran out its clock while its top scorer is idle:
// after the limit the others start the next match, and the top scorer can
// no longer win the old one.
TEST(GiocatoreAssente, IdleTopScorerOfATimedOutMatchIsLeftBehind) {
    ServerProcess server;
    GiocatoreDiProva altro, assente;
    ASSERT_TRUE(entra(server.port(), altro, "paziente"));
    ASSERT_TRUE(entra(server.port(), assente, "capolista"));
    MapDump m = mappa_corrente(server);
    ASSERT_TRUE(m.ok);
    ASSERT_TRUE(prendi_indizio(assente, m, 0));

    ASSERT_TRUE(aspetta_fine_tempo(altro));
    EXPECT_EQ(altro->move('w', altro.r, altro.c), "f");
    const auto fine = Clock::now();
    ASSERT_TRUE(aspetta_prossima(altro, 45s)) << "the hand-over waited for ever";
    EXPECT_GE(secondi_da(fine), 33.5);
    ASSERT_TRUE(accedi(altro));
    EXPECT_EQ(count_of(server.log(), "ha vinto la partita"), 0);

    torna_il_ritardatario(server, assente);
}
