// The rules screen, watch mode and the named outcome in tesoro against the
// real server.
#include <algorithm>

#include "tesoro_helpers.h"

using namespace tesoroe2e;

TEST(TesoroRegole, QuestionMarkShowsTheRulesInTheMenuAndInAMatchAndAnyKeyGoesBack) {
    testsupport::ServerProcess server;
    registra(server.port(), "alice");
    Tesoro t(server.port());
    ASSERT_TRUE(t.vede("?) Regole")) << t.schermo();
    t.tasti("?");
    // Phrases short enough to stay on one line however the text wraps.
    const std::vector<std::string> fatti = {
        "[riga][colonna]", "prima la riga", "0, 1, 2, 3, poi il tesoro", "preso quello prima", "l'indizio 3",
        "più indizi",      "ultimo",        "Premi un tasto per tornare"};
    EXPECT_TRUE(t.pty.wait_screen_until(
        [&](const testsupport::VirtualScreen& s) {
            return std::all_of(fatti.begin(), fatti.end(), [&](const std::string& f) { return s.contains(f); });
        },
        3s))
        << t.schermo();
    t.tasti("x");
    ASSERT_TRUE(t.vede("*   A) New Account     *", 3s)) << t.schermo();
    t.accedi("alice", "pw");
    t.tasti("?");
    ASSERT_TRUE(t.vede("Regole della caccia al tesoro", 3s)) << t.schermo();
    // The match goes on under the rules: the key that closes them moves nobody.
    t.tasti("d");
    ASSERT_TRUE(t.vede("Giocatori (indizi, posizione):", 3s)) << t.schermo();
    EXPECT_TRUE(t.vede("Tempo rimasto", 3s)) << t.schermo();
    EXPECT_TRUE(server.wait_for_log("alice si e' connesso", 1s)) << server.log();
}
