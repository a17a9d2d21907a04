// The client's game loop in a pty against the real server: the first map,
// moves, the users-info and time screens, invalid keys, the leave key, and
// the signals and end of input while a match is shown.
#include <csignal>

#include "client_helpers.h"
#include "protocol_client.h"

namespace {

using namespace cliente2e;
using testsupport::ServerProcess;

// A registered player logged in and showing the first map.
struct InGioco {
    ServerProcess server;
    std::unique_ptr<Client> c;
    std::array<int, 2> spawn{};
    std::string nick;
    explicit InGioco(const std::string& n = "carla") : nick(n) {
        register_with_client(server.port(), nick, "pw");
        c = std::make_unique<Client>(server.port());
        spawn = c->login(nick, "pw");
    }
    // A key whose target cell is free on the logged map, and the cell it leads to.
    std::pair<char, std::array<int, 2>> free_step() {
        EXPECT_TRUE(server.wait_for_log("Nuova mappa generata", 5s));
        const auto map = testsupport::last_map_dump(server.log());
        EXPECT_TRUE(map.ok);
        const struct {
            char key;
            int dr, dc;
        } steps[] = {{'d', 0, 1}, {'s', 1, 0}, {'a', 0, -1}, {'w', -1, 0}};
        for (const auto& s : steps) {
            const int r = spawn[0] + s.dr, col = spawn[1] + s.dc;
            if (r >= 0 && r < 20 && col >= 0 && col < 20 && map.cells[r][col] == ' ') return {s.key, {r, col}};
        }
        return {0, {-1, -1}};
    }
};

TEST(ClientGame, FirstMapMoveInfoTimeInvalidKeyAndLeave) {
    InGioco g;
    ASSERT_GE(g.spawn[0], 0);
    EXPECT_LE(g.spawn[0], 18);
    EXPECT_LE(g.spawn[1], 18);
    const std::string first = g.c->last_map();
    EXPECT_EQ(count_of(first, "*"), 399);
    EXPECT_EQ(count_of(first, BLU_ZERO), 1);
    EXPECT_EQ(count_of(first, LEGENDA_FINE), 1);

    const auto [key, to] = g.free_step();
    ASSERT_NE(key, 0) << "no free cell next to the spawn";
    g.c->line(std::string(1, key));
    EXPECT_EQ(g.c->map_position(), to);
    const std::string moved = g.c->last_map();
    EXPECT_EQ(count_of(moved, "*"), 398) << "the cell left behind is seen and free";
    EXPECT_EQ(count_of(moved, BLU_ZERO), 1);

    g.c->line("i");
    const std::string riga = "\033[1;34mGiocatore : \033[0mcarla\033[1;34m Coordinate : \033[0m[" +
                             std::to_string(to[0]) + "][" + std::to_string(to[1]) +
                             "]\033[1;34m Indizi Trovati : \033[0m0\n";
    ASSERT_TRUE(g.c->expect(riga + PAUSA)) << g.c->pty.since(g.c->pos);
    g.c->line("");
    EXPECT_EQ(g.c->map_position(), to);

    g.c->line("t");
    const std::size_t from = g.c->pos;
    ASSERT_TRUE(g.c->expect(PAUSA));
    const std::string tempo = g.c->pty.since(from);
    const std::size_t at = tempo.find("\033[1;32mTempo Trascorso :");
    ASSERT_NE(at, std::string::npos) << tempo;
    int trascorso = -1, rimanente = -1;
    ASSERT_EQ(std::sscanf(tempo.c_str() + at,
                          "\033[1;32mTempo Trascorso :%d(sec)\033[0m\033[1;31m\n\nTempo Rimanente :%d(sec)\n",
                          &trascorso, &rimanente),
              2)
        << tempo;
    const std::string atteso = "\033[1;32mTempo Trascorso :" + std::to_string(trascorso) +
                               "(sec)\033[0m\033[1;31m\n\nTempo Rimanente :" + std::to_string(rimanente) +
                               "(sec)\n\033[0m";
    EXPECT_EQ(tempo.substr(at, atteso.size()), atteso);
    EXPECT_EQ(trascorso + rimanente, 120);
    EXPECT_GE(trascorso, 0);
    EXPECT_LE(trascorso, 120);
    g.c->line("");
    EXPECT_EQ(g.c->map_position(), to);

    // Invalid keys: nothing is sent, and one more Enter is needed.
    for (const std::string invalid : {"W", "x"}) {
        SCOPED_TRACE(invalid);
        g.c->line(invalid);
        ASSERT_TRUE(g.c->expect("\033[1;31mInserimento Non Valido\n\033[0m"));
        EXPECT_FALSE(g.c->pty.wait_for("Ti trovi in Posizione", 300ms, g.c->pos));
        g.c->line("");
        EXPECT_EQ(g.c->map_position(), to);
    }

    g.c->line("c");
    ASSERT_TRUE(g.c->expect("\033[1;33mStai per uscire dal gioco e tornare al menu iniziale\n\033[0m"));
    EXPECT_TRUE(g.server.wait_for_log("Utente carla Disconnesso in Data", 5s));
    ASSERT_TRUE(g.c->expect(PAUSA, 10s));
    g.c->line("");
    g.c->menu();
    // The nickname can play again at once on the same connection.
    g.c->line("b");
    g.c->credentials("carla", "pw");
    ASSERT_TRUE(g.c->expect("Adesso puoi iniziare a giocare!"));
    const auto again = g.c->map_position();
    EXPECT_GE(again[0], 0);
    EXPECT_EQ(count_of(g.c->last_map(), "*"), 399) << "a new game loop starts fogged";
    g.c->line("c");
    ASSERT_TRUE(g.c->expect(PAUSA, 10s));
    g.c->line("");
    g.c->menu();
    g.c->line("c");
    EXPECT_EQ(g.c->wait_exit(), 0);
}

// Interrupt, quit, suspend, termination and hang-up while the map is shown:
// the leave command with the position on the screen, then "l", status 0.
TEST(ClientGameSignals, ForcedExitTellsTheServerBothMessages) {
    struct Caso {
        const char* nome;
        std::string key;
        int sig;
        bool hang_up;
    };
    const Caso casi[] = {
        {"interrupt key", "\x03", 0, false},
        {"suspend key", "\x1a", 0, false},
        {"SIGTERM", "", SIGTERM, false},
        {"terminal closed", "", 0, true},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        InGioco g("dario");
        // The game's handlers are installed after the map is drawn, right
        // before the client reads its first key.
        ASSERT_TRUE(g.c->pty.wait_reading_input(5s));
        const auto start = std::chrono::steady_clock::now();
        if (!caso.key.empty()) g.c->key(caso.key);
        if (caso.sig != 0) g.c->pty.signal(caso.sig);
        if (caso.hang_up) {
            g.c->pty.hang_up();
        } else {
            ASSERT_TRUE(g.c->expect(USCITA_FORZATA));
        }
        EXPECT_EQ(g.c->wait_exit(10s), 0);
        EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms) << "1 s before the notice, 1 s after it";
        EXPECT_TRUE(g.server.wait_for_log("Utente dario Disconnesso in Data", 5s));
        EXPECT_TRUE(g.server.wait_for_log("Utente non loggato disconnesso in maniera anomala", 5s));
        // The player is off the map and out of the list: the nickname logs in again at once.
        testsupport::ProtocolClient other(g.server.port());
        EXPECT_EQ(other.login("dario", "pw"), 'y');
        const auto pos = other.read_pos();
        EXPECT_TRUE(pos.ok);
        const std::string info = other.users_info();
        EXPECT_EQ(count_of(info, "Giocatore : "), 1) << info;
    }
}

// End of standard input while the map is shown: the server is told (leave
// command, exit request) and the key read is reported as failed.
TEST(ClientGame, EndOfInputInTheGameTellsTheServer) {
    InGioco g("elisa");
    g.c->key("\x04");
    ASSERT_TRUE(g.c->expect("error read\n: "));
    EXPECT_EQ(g.c->wait_exit(), 1);
    EXPECT_TRUE(g.server.wait_for_log("Utente elisa Disconnesso in Data", 5s));
    EXPECT_TRUE(g.server.wait_for_log("Utente non loggato disconnesso in Data", 5s));
    testsupport::ProtocolClient other(g.server.port());
    EXPECT_EQ(other.login("elisa", "pw"), 'y') << "the nickname is free again";
}

TEST(ClientGame, ServerGoneAwayDuringTheMatch) {
    InGioco g("franco");
    g.server.signal_and_wait(SIGKILL, 5s);
    std::this_thread::sleep_for(100ms);
    g.c->line("w");
    ASSERT_TRUE(g.c->expect(OFFLINE));
    EXPECT_EQ(g.c->wait_exit(), 0);
}

}  // namespace
