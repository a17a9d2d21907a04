// Whole matches with the client in a pty against the real server: a victory
// walked along the clue chain, a match lost to another player, and the next
// match that follows by itself; a leftover next-match signal after leaving a
// finished match.
#include <csignal>

#include "client_helpers.h"
#include "protocol_client.h"

namespace {

using namespace cliente2e;
using testsupport::MapDump;
using testsupport::ProtocolClient;
using testsupport::ServerProcess;

constexpr const char* TROVATO = "\033[1;32mtrovato un messaggio !!!\n\033[0m";
constexpr const char* BANNER =
    "\033[1;32m*****************************\n"
    "*                           *\n"
    "* Complimenti Hai Vinto !!! *\n"
    "*                           *\n"
    "*****************************\n\033[0m";
constexpr const char* GIA_TROVATO = "\033[1;31mIl tesoro è già stato Trovato\n\033[0m";

std::string clue_text(const MapDump& map, int n) {
    if (n < 3) {
        return "Il prossimo Indizio si trova in coordinate " + std::to_string(map.indizio_r[n + 1]) + " " +
               std::to_string(map.indizio_c[n + 1]) + "\n";
    }
    return "Il Tesoro si trova in coordinate  " + std::to_string(map.tesoro_r) + " " + std::to_string(map.tesoro_c) +
           "\n";
}

// Plays the legs in the client, one key per map screen; the last key of the
// last leg reaches the treasure.
void play_to_victory(Client& c, const MapDump& map, const std::vector<std::string>& legs) {
    for (std::size_t leg = 0; leg < legs.size(); ++leg) {
        for (std::size_t k = 0; k < legs[leg].size(); ++k) {
            c.line(std::string(1, legs[leg][k]));
            const bool last = k + 1 == legs[leg].size();
            if (last && leg + 1 == legs.size()) return;
            if (last) {
                ASSERT_TRUE(c.expect(TROVATO)) << "leg " << leg << c.pty.since(c.pos);
                ASSERT_TRUE(c.expect(clue_text(map, static_cast<int>(leg)) + "premere invio per continuare...\n"));
                c.line("");
            }
            const auto at = c.map_position();
            ASSERT_GE(at[0], 0);
        }
    }
}

// The same walk over the protocol; true once the victory notice came.
bool protocol_victory(ProtocolClient& p, const std::vector<std::string>& legs, int r, int c) {
    for (const auto& leg : legs) {
        for (char key : leg) {
            const std::string answer = p.move(key, r, c);
            if (answer == "v") return true;
            if (answer.size() != 3) return false;
            r = static_cast<signed char>(answer[0]);
            c = static_cast<signed char>(answer[1]);
            if (answer[2] == '+') p.read_some(200);
            if (answer[2] == 'O') return false;
        }
    }
    return false;
}

std::vector<std::string> legs_avoiding(const MapDump& map, int r, int c,
                                       const std::vector<std::array<int, 2>>& players) {
    MapDump with_players = map;
    for (const auto& p : players) with_players.cells[p[0]][p[1]] = '#';
    return winning_legs(with_players, r, c);
}

TEST(ClientMatch, VictoryBannerThenTheNextMatchBeginsByItself) {
    ServerProcess server;
    register_with_client(server.port(), "ugo", "pw");
    Client c(server.port());
    const auto spawn = c.login("ugo", "pw");
    ASSERT_TRUE(server.wait_for_log("Nuova mappa generata", 5s));
    const MapDump map = testsupport::last_map_dump(server.log());
    ASSERT_TRUE(map.ok);
    const auto legs = winning_legs(map, spawn[0], spawn[1]);
    ASSERT_EQ(legs.size(), 5u) << "no path on this map";
    ASSERT_NO_FATAL_FAILURE(play_to_victory(c, map, legs));

    const std::size_t end_of_match = c.pos;
    ASSERT_TRUE(c.expect(BANNER, 10s));
    ASSERT_TRUE(c.expect(BANNER, 10s)) << "the banner blinks twice";
    // Under it, why: from the server's feed.
    EXPECT_TRUE(c.expect("\033[1;33mHai trovato il tesoro!\n\033[0m", 10s)) << c.pty.since(end_of_match);
    EXPECT_TRUE(server.wait_for_log("L'utente ugo ha vinto la partita!", 5s));
    ASSERT_TRUE(c.expect(PAUSA, 30s));
    EXPECT_EQ(count_of(c.pty.since(end_of_match), "Ti trovi in Posizione"), 0) << "no map while the match ends";
    c.line("");
    // No menu: the stored credentials log in again and a fogged map comes.
    const auto next = c.map_position(20s);
    EXPECT_GE(next[0], 0);
    EXPECT_EQ(count_of(c.last_map(), "*"), 399);
    EXPECT_EQ(count_of(c.pty.since(end_of_match), MENU_BOX), 0);
    EXPECT_EQ(count_of(server.log(), "Nuova mappa generata"), 2);
    EXPECT_EQ(count_of(server.log(), "L'utente ugo si e' connesso"), 2);

    // The interrupt key in the new match: the leave command with the position shown.
    ASSERT_TRUE(c.pty.wait_reading_input(5s));
    c.key("\x03");
    ASSERT_TRUE(c.expect(USCITA_FORZATA));
    EXPECT_EQ(c.wait_exit(), 0);
    EXPECT_TRUE(server.wait_for_log("Utente ugo Disconnesso in Data", 5s));
}

TEST(ClientMatch, AnotherPlayerWinsThenTheNextMatchBeginsByItself) {
    ServerProcess server;
    register_with_client(server.port(), "vera", "pw");
    ProtocolClient vince(server.port());
    ASSERT_EQ(vince.registra("vince", "pw"), 'y');
    Client c(server.port());
    const auto spawn = c.login("vera", "pw");
    ASSERT_EQ(vince.login("vince", "pw"), 'y');
    const auto at = vince.read_pos();
    ASSERT_TRUE(at.ok);
    const MapDump map = testsupport::last_map_dump(server.log());
    ASSERT_TRUE(map.ok);
    const auto legs = legs_avoiding(map, at.r, at.c, {spawn});
    ASSERT_EQ(legs.size(), 5u);
    ASSERT_TRUE(protocol_victory(vince, legs, at.r, at.c));

    // The client learns it at its next move.
    c.line("w");
    ASSERT_TRUE(c.expect(GIA_TROVATO, 10s));
    // Under the notice, who won and why: from the server's feed.
    EXPECT_TRUE(c.expect("\033[1;33mHa vinto vince: ha trovato il tesoro.\n\033[0m", 10s)) << c.pty.since(c.pos);
    EXPECT_EQ(vince.read_exact(1, 20s), "y");
    ASSERT_TRUE(c.expect(PAUSA, 30s));
    c.line("");
    const auto next = c.map_position(20s);
    EXPECT_GE(next[0], 0);
    EXPECT_EQ(count_of(c.last_map(), "*"), 399);
    EXPECT_EQ(count_of(server.log(), "Nuova mappa generata"), 2);
    vince.send_raw("c");
    c.key("\x03");
    EXPECT_EQ(c.wait_exit(), 0);
}

// The leave key after another player has won: the server still owes this
// connection a next-match signal, sent only once the last player has left its
// game loop, which here is after the client's next login request went out.
TEST(ClientMatch, LeftoverNextMatchSignalIsNotTakenAsTheLoginReply) {
    ServerProcess server;
    register_with_client(server.port(), "gina", "pw");
    ProtocolClient vince(server.port());
    ASSERT_EQ(vince.registra("vince", "pw"), 'y');
    ProtocolClient terzo(server.port());
    ASSERT_EQ(terzo.registra("terzo", "pw"), 'y');
    Client c(server.port());
    const auto spawn = c.login("gina", "pw");
    ASSERT_EQ(terzo.login("terzo", "pw"), 'y');
    const auto terzo_at = terzo.read_pos();
    ASSERT_EQ(vince.login("vince", "pw"), 'y');
    const auto at = vince.read_pos();
    ASSERT_TRUE(at.ok && terzo_at.ok);
    const MapDump map = testsupport::last_map_dump(server.log());
    const auto legs = legs_avoiding(map, at.r, at.c, {spawn, {terzo_at.r, terzo_at.c}});
    ASSERT_EQ(legs.size(), 5u);
    ASSERT_TRUE(protocol_victory(vince, legs, at.r, at.c));

    c.line("c");
    ASSERT_TRUE(c.expect(PAUSA, 10s));
    c.line("");
    c.menu();
    c.line("b");
    c.credentials("gina", "pw");
    EXPECT_FALSE(c.pty.wait_for("Ho ricevuto la risposta", 1s, c.pos)) << "the server holds the reply back";
    // The last player in a game loop moves: the hand-over sends "y" and then
    // the server reads the login request.
    EXPECT_EQ(terzo.move('w', terzo_at.r, terzo_at.c), "f");
    ASSERT_TRUE(c.expect("Ho ricevuto la risposta dal server\n", 20s));
    ASSERT_TRUE(c.expect("Adesso puoi iniziare a giocare!"));
    const auto next = c.map_position(20s);
    EXPECT_GE(next[0], 0);
    EXPECT_LE(next[0], 18);
    EXPECT_EQ(count_of(c.last_map(), "*"), 399);
    EXPECT_EQ(terzo.read_exact(1, 10s), "y");
    EXPECT_EQ(vince.read_exact(1, 10s), "y");
    c.key("\x03");
    EXPECT_EQ(c.wait_exit(), 0);
}

}  // namespace
