// A whole match played in the full-screen client with single keys: the clue
// chain, the treasure, the banner, and the next match started by itself.
#include "tesoro_helpers.h"

using namespace tesoroe2e;

namespace {

// Walks tesoro next to (tr, tc) with one key per step, each checked through
// the watcher, then bumps into the target. (r, c) follow tesoro.
testing::AssertionResult cammina_e_urta(Tesoro& t, Osservatore& o, const MapDump& m, int& r, int& c, int tr, int tc,
                                        int presi) {
    const auto keys = testsupport::percorso(m, r, c, tr, tc, presi, {{o.g.r, o.g.c}});
    if (!keys)
        return testing::AssertionFailure() << "no path from [" << r << "][" << c << "] to [" << tr << "][" << tc << "]";
    for (std::size_t k = 0; k + 1 < keys->size(); ++k) {
        const auto [nr, nc] = testsupport::bersaglio((*keys)[k], r, c);
        t.pty.type(std::string(1, (*keys)[k]));
        if (!o.aspetta("alice", nr, nc, 3s)) {
            return testing::AssertionFailure()
                   << "key " << (*keys)[k] << " did not take tesoro to [" << nr << "][" << nc << "]\n"
                   << t.schermo();
        }
        r = nr;
        c = nc;
    }
    t.pty.type(std::string(1, keys->back()));
    return testing::AssertionSuccess();
}

}  // namespace

TEST(TesoroMatch, AWonMatchShowsTheBannerAndTheNextMatchStartsByItself) {
    testsupport::ServerProcess server;
    registra(server.port(), "alice");
    Tesoro t(server.port());
    t.accedi("alice", "pw");
    Osservatore o;
    ASSERT_TRUE(o.entra(server.port()));
    const MapDump m = testsupport::mappa_corrente(server);
    ASSERT_TRUE(m.ok);
    const auto p = o.posizione_stabile("alice");
    ASSERT_TRUE(p.has_value());
    int r = p->first;
    int c = p->second;
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE("clue " + std::to_string(k));
        ASSERT_TRUE(cammina_e_urta(t, o, m, r, c, m.indizio_r[k], m.indizio_c[k], k));
        std::string testo = testsupport::testo_indizio(m, k);
        testo.pop_back();
        // The text shows in the panel and the game goes on without a key.
        ASSERT_TRUE(t.vede(testo, 3s)) << t.schermo();
        char punti[32];
        snprintf(punti, sizeof punti, "alice %d [%d][%d]", k + 1, r, c);
        ASSERT_TRUE(t.vede(punti, 3s)) << t.schermo();
    }
    ASSERT_TRUE(cammina_e_urta(t, o, m, r, c, m.tesoro_r, m.tesoro_c, 4));
    // The plain text first, then the one that says how, from the server's feed.
    EXPECT_TRUE(t.vede("Hai trovato il tesoro: hai vinto!", 3s)) << t.schermo();
    EXPECT_TRUE(t.vede("In attesa della prossima partita", 1s)) << t.schermo();
    EXPECT_TRUE(server.wait_for_log("L'utente alice ha vinto la partita!", 3s));
    // The watcher's next move learns the end, so the server can hand over.
    EXPECT_EQ(testsupport::decode_answer(o.g->move('w', o.g.r, o.g.c)).kind, testsupport::Answer::MatchOver);
    // No key: after the next-match signal tesoro logs in again and draws the new map.
    EXPECT_TRUE(server.wait_for_log("L'utente alice si e' connesso", 15s, 2)) << server.log();
    EXPECT_TRUE(t.pty.wait_screen_until(
        [](const testsupport::VirtualScreen& s) {
            return s.contains("Adesso puoi iniziare a giocare!") && !s.contains("Complimenti") &&
                   !s.contains("hai vinto") && s.contains("Tempo rimasto");
        },
        5s))
        << t.schermo();
    // The new match starts fogged: only the player's own cell is known.
    const testsupport::VirtualScreen s = t.pty.screen();
    int nebbia = 0;
    for (int riga = 0; riga < 20; ++riga) {
        for (int col = 0; col < 20; ++col)
            nebbia += s.row(2 + riga).substr(5 + 2 * static_cast<std::size_t>(col), 1) == "*";
    }
    EXPECT_GE(nebbia, 398) << t.schermo();
}
