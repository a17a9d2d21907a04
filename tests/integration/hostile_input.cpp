// Requests and commands that a careless or hostile client may send: none of them
// may corrupt the account file, forge a log line, move a player the server did not
// move, read the map from afar, or overrun a reply.
#include <tuple>

#include "match_helpers.h"

using namespace testsupport;

namespace {

struct Richiesta {
    const char* name;
    std::string bytes;
};

void PrintTo(const Richiesta& r, std::ostream* os) { *os << r.name; }

// Bytes of the log that no line written by the server may hold.
bool has_raw_control_bytes(const std::string& log) {
    for (unsigned char ch : log)
        if ((ch < 0x20 && ch != '\n') || ch == 0x7f) return true;
    return false;
}

// What a move of a player who holds no clue must answer, from the position the
// server knows, on a map where this player is alone.
std::string risposta(int r, int c, char code) { return {static_cast<char>(r), static_cast<char>(c), code}; }

std::string atteso(const MapDump& map, char key, int r, int c) {
    auto [tr, tc] = bersaglio(key, r, c);
    if (!nella_mappa(tr, tc)) return risposta(r, c, ' ');
    const char cell = map.cells[tr][tc];
    if (cell == '#') return risposta(r, c, '#');
    if (cell == '0') return risposta(r, c, '+');
    return risposta(tr, tc, ' ');
}

}  // namespace

class BadRegistration : public testing::TestWithParam<Richiesta> {};

TEST_P(BadRegistration, IsRefusedAndWritesNothing) {
    ServerProcess server;
    ProtocolClient c(server.port());
    ASSERT_EQ(c.registra("bob", "giusta"), 'y');
    const std::string accounts = server.accounts();
    ASSERT_TRUE(c.send_raw(GetParam().bytes));
    EXPECT_EQ(c.read_exact(1), "n");
    EXPECT_EQ(server.accounts(), accounts);
    EXPECT_TRUE(wait_for_line(server, "Impossibile registrare l'utente con .* in data : " + kData, 5s)) << server.log();
    EXPECT_FALSE(has_raw_control_bytes(server.log())) << server.log();
    // The existing account keeps its password and gains no twin line.
    EXPECT_EQ(c.login("bob", "evil"), 'n');
    EXPECT_EQ(count_of(server.accounts(), "bob:"), 1);
    EXPECT_EQ(c.login("bob", "giusta"), 'y');
}

INSTANTIATE_TEST_SUITE_P(
    HostileInput, BadRegistration,
    testing::Values(Richiesta{"NewlineForgesALine", "azz\nbob:evil\n"}, Richiesta{"CarriageReturn", "azz\rbob:evil\n"},
                    Richiesta{"NulInsideNickname", std::string("azz\0bob:evil\n", 13)},
                    Richiesta{"TerminalEscape", "a\x1b[2Jbob:evil\n"}, Richiesta{"Tab", "a\tbob:evil\n"},
                    Richiesta{"Delete", "abob\x7f:evil\n"},
                    Richiesta{"NicknameOf512", "a" + std::string(512, 'n') + ":evil\n"},
                    Richiesta{"WholeBufferOf1024", "a" + std::string(1000, 'n') + ":" + std::string(21, 'p') + "\n"},
                    Richiesta{"NoColon", "abobevil\n"}, Richiesta{"NoFinalNewline", "anuovo:evil"}),
    [](const testing::TestParamInfo<Richiesta>& info) { return std::string(info.param.name); });

TEST(HostileInput, NicknameOf511IsTheLongestAccepted) {
    ServerProcess server;
    const std::string nick(511, 'L');
    GiocatoreDiProva g;
    ASSERT_TRUE(entra(server.port(), g, nick));
    EXPECT_EQ(server.accounts().rfind(nick + ":", 0), 0u);
    // The log shows its first 64 bytes and the cut mark.
    const std::string nel_log = nick.substr(0, 64) + re_quote("\\...");
    EXPECT_TRUE(wait_for_line(server, "Nuovo utente registrato con " + nel_log + " in data : " + kData, 5s));
    EXPECT_TRUE(wait_for_line(server, "L'utente " + nel_log + " si e' connesso in data : " + kData, 5s));
    // Its leave line is written whole.
    ASSERT_TRUE(g->leave(g.r, g.c));
    EXPECT_TRUE(wait_for_line(server, "Utente " + nel_log + " Disconnesso in Data " + kData, 5s)) << server.log();
}

TEST(HostileInput, LogLinesCannotBeForged) {
    ServerProcess server;
    // No colon: the whole text is the nickname.
    const std::string forged = "x in data 1/1/2000 Ora (0.0.0)\nNuovo utente registrato con mallory";
    ProtocolClient c(server.port());
    ASSERT_TRUE(c.send_raw("a" + forged + ":pw\n"));
    EXPECT_EQ(c.read_exact(1), "n");
    EXPECT_EQ(c.login(forged, "pw"), 'n');
    ASSERT_TRUE(server.wait_for_log("si e' connesso", 5s));
    const std::string log = server.log();
    EXPECT_EQ(lines_matching(log, "Nuovo utente registrato con mallory.*"), 0) << log;
    EXPECT_FALSE(has_raw_control_bytes(log)) << log;
    EXPECT_TRUE(log.find("\\x0a") != std::string::npos || log.find("\\x0A") != std::string::npos) << log;
    EXPECT_EQ(server.accounts(), "");
}

TEST(HostileInput, MalformedFrontDeskRequestsDoNotHurtTheServer) {
    ServerProcess server;
    const std::vector<std::string> requests = {
        "b" + std::string(1023, 'x'),           // a login that fills the buffer, no colon
        "b" + std::string(600, 'y') + ":pw\n",  // a nickname too long for any account
        "b:\n",
        "b\n",
        "a",
        "b",
        std::string(1024, '\xff'),
        std::string(1, '\0'),
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request.substr(0, 20));
        ProtocolClient c(server.port());
        ASSERT_TRUE(c.send_raw(request));
        c.read_some(1, 300ms);
        EXPECT_TRUE(server.running()) << request.substr(0, 20);
    }
    ProtocolClient c(server.port());
    EXPECT_EQ(c.registra("dopo", "pw"), 'y');
}

TEST(HostileInput, ForgedPositionsNeitherTeleportNorReadTheMap) {
    ServerProcess server;
    GiocatoreDiProva g;
    ASSERT_TRUE(entra(server.port(), g, "furbo"));
    const MapDump map = mappa_corrente(server);
    ASSERT_TRUE(map.ok);
    const int r0 = map.indizio_r[0], c0 = map.indizio_c[0];
    // Forged positions: the cells around clue 0, then bytes far outside the map.
    std::vector<std::tuple<char, int, int>> forgeries;
    for (char key : kTasti) {
        auto [back_r, back_c] = bersaglio(key == 'w' ? 's' : key == 's' ? 'w' : key == 'a' ? 'd' : 'a', r0, c0);
        if (nella_mappa(back_r, back_c)) forgeries.emplace_back(key, back_r, back_c);
    }
    for (int v : {-128, -1, 20, 19, 127}) forgeries.emplace_back('d', v, v);
    forgeries.emplace_back('w', 5, -100);

    char score = '0';
    for (auto [key, fr, fc] : forgeries) {
        SCOPED_TRACE(testing::Message() << "move " << key << " forged from [" << fr << "][" << fc << "]");
        const std::string expected = atteso(map, key, g.r, g.c);
        const std::string raw = g->move(key, fr, fc);
        ASSERT_EQ(raw, expected) << "move " << key << " forged from [" << fr << "][" << fc << "], true position ["
                                 << g.r << "][" << g.c << "]";
        if (raw[2] == '+') {
            EXPECT_EQ(g->read_line(200), testo_indizio(map, 0));
            score = '1';
        }
        g.r = static_cast<signed char>(raw[0]);
        g.c = static_cast<signed char>(raw[1]);
        EXPECT_EQ(g->users_info(), users_info_line("furbo", g.r, g.c, score));
    }
    EXPECT_TRUE(server.running());
}

TEST(HostileInput, ForgedLeaveClearsOnlyTheLeaversOwnCell) {
    ServerProcess server;
    GiocatoreDiProva still, leaver;
    ASSERT_TRUE(entra(server.port(), still, "immobile"));
    ASSERT_TRUE(entra(server.port(), leaver, "falsario"));
    const MapDump map = mappa_corrente(server);
    ASSERT_TRUE(map.ok);
    const int leaver_r = leaver.r, leaver_c = leaver.c;

    // Leave naming the other player's cell.
    ASSERT_TRUE(leaver->leave(still.r, still.c));
    ASSERT_TRUE(wait_for_line(server, "Utente falsario Disconnesso in Data " + kData, 5s));

    // The other player's "O" is still there...
    ASSERT_TRUE(accedi(leaver));
    std::string raw;
    ASSERT_TRUE(cammina_e_urta(leaver, map, still.r, still.c, &raw));
    auto a = decode_answer(raw);
    EXPECT_EQ(a.code, 'O') << "the forged leave wiped another player from the map";
    // ...and the leaver's own old cell was cleared (unless the leaver stands there again).
    if (leaver.r == leaver_r && leaver.c == leaver_c) GTEST_SKIP() << "the leaver is back on its old cell";
    ASSERT_TRUE(cammina_e_urta(still, map, leaver_r, leaver_c, &raw));
    a = decode_answer(raw);
    EXPECT_EQ(a.code, ' ') << "the leaver's old cell still holds an O";
    EXPECT_EQ(a.r, leaver_r);
    EXPECT_EQ(a.c, leaver_c);
}

TEST(HostileInput, UsersInfoOfManyLongNicknamesKeepsWholeLinesWithinTheLimit) {
    ServerProcess server;
    constexpr int kPlayers = 10;
    std::vector<GiocatoreDiProva> players(kPlayers);
    for (int i = 0; i < kPlayers; ++i)
        ASSERT_TRUE(entra(server.port(), players[static_cast<std::size_t>(i)], std::string(510, 'a' + i) + "!"));
    // Newest login first.
    std::vector<std::string> lines;
    for (int i = kPlayers - 1; i >= 0; --i) {
        const auto& p = players[static_cast<std::size_t>(i)];
        lines.push_back(users_info_line(p.nick, p.r, p.c, '0'));
    }
    std::size_t fit = 0, fitting = 0;
    while (fit < lines.size() && fitting + lines[fit].size() <= 4999) fitting += lines[fit++].size();

    std::string expected;
    for (std::size_t i = 0; i < fit; ++i) expected += lines[i];
    ASSERT_LE(expected.size(), 4999u);
    EXPECT_TRUE(lista_diventa(players[0], expected));
    EXPECT_TRUE(server.running());
}
