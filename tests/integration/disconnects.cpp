// Connections that end badly: a reset, an end of stream or a broken pipe ends that
// connection only, and a player whose connection ends leaves no ghost behind.
#include <latch>

#include "match_helpers.h"

using namespace testsupport;

namespace {

// Shared closing check: the process is still up, the log holds no read or write error, and a
// brand-new connection still gets a registration through. The port number in the nickname keeps it
// apart from the accounts of the test.
void sano(const ServerProcess& server) {
    EXPECT_TRUE(server.running());
    EXPECT_EQ(count_of(server.log(), "Errore read"), 0);
    EXPECT_EQ(count_of(server.log(), "Errore write"), 0);
    ProtocolClient probe(server.port());
    EXPECT_EQ(probe.registra("sonda" + std::to_string(probe.local_port()), "x"), 'y');
}

enum class Fine { Reset, Close, HalfClose, RequestThenReset };

struct Modo {
    const char* name;
    Fine fine;
};

// GoogleTest finds this by argument lookup and shows the mode's name instead of the raw bytes of
// the struct.
void PrintTo(const Modo& m, std::ostream* os) { *os << m.name; }

// Close destroys the client and leaves g.conn null, so g must get a new one before it is used
// again. HalfClose shuts only the sending side: the socket stays open, and the server has to act
// on the end of stream alone.
void termina(GiocatoreDiProva& g, Fine fine) {
    switch (fine) {
        case Fine::Reset: g->reset(); break;
        case Fine::Close: g.conn.reset(); break;
        case Fine::HalfClose: g->close_write(); break;
        case Fine::RequestThenReset:
            // The server's answer then meets a connection that is already gone.
            g->send_raw("i");
            g->reset();
            break;
    }
}

}  // namespace

class FrontDeskEnd : public testing::TestWithParam<Modo> {};

// Each mode ends three connections in turn: one that sent nothing extra, one stopped after the
// first byte of a registration, and one that completed a registration but never logged in.
TEST_P(FrontDeskEnd, EndsThatConnectionOnly) {
    ServerProcess server;
    GiocatoreDiProva other;
    ASSERT_TRUE(entra(server.port(), other, "altro"));
    for (int i = 0; i < 3; ++i) {
        GiocatoreDiProva g;
        g.conn = std::make_unique<ProtocolClient>(server.port());
        if (i == 1) g->send_raw("a");  // half a request
        if (i == 2) {
            ASSERT_EQ(g->registra("utente" + std::to_string(i), "pw"), 'y');
        }
        termina(g, GetParam().fine);
    }
    // The server handles these endings in its own time; without the pause, an error logged a
    // moment later would escape the log counts in sano.
    std::this_thread::sleep_for(200ms);
    sano(server);
    EXPECT_EQ(other->users_info(), users_info_line("altro", other.r, other.c, '0'));
}

class GameEnd : public testing::TestWithParam<Modo> {};

// The witness is walked next to the ghost before the connection ends, so that a single keypress
// afterwards tests the very cell the ghost occupied.
TEST_P(GameEnd, TakesThePlayerOffTheListAndTheMap) {
    ServerProcess server;
    GiocatoreDiProva ghost, witness;
    ASSERT_TRUE(entra(server.port(), ghost, "fantasma"));
    ASSERT_TRUE(entra(server.port(), witness, "testimone"));
    const MapDump map = mappa_corrente(server);
    ASSERT_TRUE(map.ok);
    char key = 0;
    ASSERT_TRUE(cammina_vicino(witness, map, ghost.r, ghost.c, &key));
    const int old_r = ghost.r, old_c = ghost.c;

    termina(ghost, GetParam().fine);
    // Removal is asynchronous, so the list is polled for up to 3 seconds. Only then is the map
    // tested, with a move that must land on the saved coordinates.
    ASSERT_TRUE(lista_diventa(witness, users_info_line("testimone", witness.r, witness.c, '0'), 3s));
    // Its "O" is gone: the witness steps into the cell it stood on.
    auto a = decode_answer(witness->move(key, witness.r, witness.c));
    EXPECT_EQ(a.code, ' ');
    EXPECT_EQ(a.r, old_r);
    EXPECT_EQ(a.c, old_c);
    witness.r = a.r;
    witness.c = a.c;
    // The nickname can log in again at once.
    GiocatoreDiProva again;
    again.conn = std::make_unique<ProtocolClient>(server.port());
    again.nick = "fantasma";
    again.pwd = "pw";
    // A record left behind would make this login fail with 'g', as the twin's does in the
    // unknown-byte test below.
    EXPECT_TRUE(accedi(again));
    sano(server);
}

INSTANTIATE_TEST_SUITE_P(Disconnects, FrontDeskEnd,
                         testing::Values(Modo{"Reset", Fine::Reset}, Modo{"Close", Fine::Close},
                                         Modo{"HalfClose", Fine::HalfClose},
                                         Modo{"RequestThenReset", Fine::RequestThenReset}),
                         [](const testing::TestParamInfo<Modo>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Disconnects, GameEnd,
                         testing::Values(Modo{"Reset", Fine::Reset}, Modo{"Close", Fine::Close},
                                         Modo{"HalfClose", Fine::HalfClose},
                                         Modo{"RequestThenReset", Fine::RequestThenReset}),
                         [](const testing::TestParamInfo<Modo>& info) { return std::string(info.param.name); });

TEST(Disconnects, UnknownGameByteKeepsTheRecordUntilTheConnectionEnds) {
    ServerProcess server;
    GiocatoreDiProva stays, witness;
    ASSERT_TRUE(entra(server.port(), stays, "resta"));
    ASSERT_TRUE(entra(server.port(), witness, "guarda"));
    // The 'x' takes the connection out of the game without an answer. The registration that
    // follows proves it, since its leading 'a' would be a move during a match.
    ASSERT_TRUE(stays->send_raw("x"));
    EXPECT_TRUE(stays->silent_for(300ms)) << "a byte of no known kind gets no answer";

    // Back at the front desk, with the record still in the list.
    EXPECT_EQ(stays->registra("altro_account", "pw"), 'y');
    ProtocolClient twin(server.port());
    // The twin is refused while the old record exists, and stays connected so that the same login
    // can be tried again at the end.
    EXPECT_EQ(twin.login("resta", "pw"), 'g');
    EXPECT_NE(witness->users_info().find(users_info_line("resta", stays.r, stays.c, '0')), std::string::npos);

    // When that connection ends, the record goes with it.
    ASSERT_TRUE(stays->send_raw("c"));
    EXPECT_TRUE(stays->wait_closed());
    ASSERT_TRUE(lista_diventa(witness, users_info_line("guarda", witness.r, witness.c, '0'), 3s));
    EXPECT_EQ(twin.login("resta", "pw"), 'y');
}

TEST(Disconnects, ManyPlayersVanishingAtOnceLeaveNoGhosts) {
    ServerProcess server;
    constexpr int kPlayers = 16;
    GiocatoreDiProva witness;
    ASSERT_TRUE(entra(server.port(), witness, "superstite"));
    std::vector<GiocatoreDiProva> players(kPlayers);
    for (int i = 0; i < kPlayers; ++i)
        ASSERT_TRUE(entra(server.port(), players[static_cast<std::size_t>(i)], "svanito" + std::to_string(i)));
    // The latch count must equal the number of threads, or they would all wait forever. Each
    // thread touches only its own element of players, so no lock is needed.
    std::latch start(kPlayers);
    std::vector<std::thread> threads;
    for (int i = 0; i < kPlayers; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            auto& g = players[static_cast<std::size_t>(i)];
            // Players 0, 3, 6, 9, 12 and 15 leave a move whose answer they never read, so the
            // server may be handling it while the connection disappears.
            if (i % 3 == 0) g->send_raw(command('w', g.r, g.c));
            if (i % 2 == 0) {
                g->reset();
            } else {
                g.conn.reset();
            }
        });
    for (auto& t : threads) t.join();
    ASSERT_TRUE(lista_diventa(witness, users_info_line("superstite", witness.r, witness.c, '0'), 5s));
    for (int i = 0; i < kPlayers; ++i) {
        auto& g = players[static_cast<std::size_t>(i)];
        g.conn = std::make_unique<ProtocolClient>(server.port());
        EXPECT_TRUE(accedi(g)) << g.nick;
    }
    sano(server);
}

TEST(Disconnects, RunningOutOfDescriptorsPausesAcceptingWithoutSpinning) {
    ServerOptions options;
    options.max_fds = 40;
    ServerProcess server(options);
    // Open connections that enter the game, until one is no longer served:
    // players in the game are never closed to make room, so nothing can be.
    std::vector<std::unique_ptr<ProtocolClient>> served;
    std::unique_ptr<ProtocolClient> waiting;
    // Each from an address of its own, so that none is held to the door's share.
    for (int i = 0; i < 60 && !waiting; ++i) {
        auto c = std::make_unique<ProtocolClient>(server.port(), "127.0.3." + std::to_string(1 + i));
        ASSERT_TRUE(c->send_raw("au" + std::to_string(i) + ":pw\n"));
        std::string reply = c->read_some(1, 1s);
        if (reply.empty()) {
            waiting = std::move(c);
            break;
        }
        ASSERT_EQ(reply, "y");
        ASSERT_EQ(c->login("u" + std::to_string(i), "pw"), 'y');
        ASSERT_TRUE(c->read_pos().ok);
        served.push_back(std::move(c));
    }
    ASSERT_TRUE(waiting) << "the descriptor limit was never reached";
    ASSERT_GT(served.size(), 5u);
    EXPECT_TRUE(server.running());
    EXPECT_LT(cpu_during(server.pid(), 1500ms), 0.4) << "accepting must pause, not spin, while descriptors run out";

    // Free a few descriptors: the waiting connection is served in its turn.
    for (int i = 0; i < 5; ++i) served.pop_back();
    EXPECT_EQ(waiting->read_some(1, 5s), "y");
    EXPECT_TRUE(server.running());
    EXPECT_EQ(count_of(server.log(), "Connessione refused"), 0);
}
