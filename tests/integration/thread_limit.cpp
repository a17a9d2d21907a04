// The real server under a thread limit (RLIMIT_NPROC, for a user of its own,
// so nothing else on the machine counts against it): when the map generator
// cannot be started, at the first login or at a hand-over, the server goes
// on and starts it as soon as a thread can be created.
#include <sys/resource.h>
#include <unistd.h>

#include "match_helpers.h"

using namespace testsupport;

namespace {

// A user id that no account on this machine uses, different for every run.
uid_t utente_libero() { return static_cast<uid_t>(1500000000u + static_cast<unsigned>(getpid()) % 1000000u); }

// A connection that holds one of the server's threads, its handler, at the
// front desk. The server closes a connection it found no thread for; the
// attempt is then made again.
std::unique_ptr<ProtocolClient> occupa_un_thread(const ServerProcess& server) {
    for (int tentativo = 0; tentativo < 20; ++tentativo) {
        int prima = count_of(server.log(), "Nuova Connessione Da");
        auto c = std::make_unique<ProtocolClient>(server.port());
        if (server.wait_for_log("Nuova Connessione Da", 2s, prima + 1)) return c;
        std::this_thread::sleep_for(200ms);
    }
    return nullptr;
}

// Threads of the process now, from /proc (a sanitizer may add its own).
int thread_di(pid_t pid) {
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("\nThreads:");
    return at == std::string::npos ? -1 : std::atoi(status.c_str() + at + 9);
}

constexpr int kLimiteThread = 6;

}  // namespace

TEST(LimiteThread, MapGeneratorStartsOnceAThreadCanBeCreated) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the server as a user of its own";
    ServerOptions opzioni;
    opzioni.uid = utente_libero();
    opzioni.max_threads = kLimiteThread;
    ServerProcess server(opzioni);
    // Connections held open take every thread but the one the player's
    // handler needs. Counted from /proc: a sanitizer may start a thread
    // of its own beside the first one the server creates.
    std::vector<std::unique_ptr<ProtocolClient>> occupanti;
    while (thread_di(server.pid()) < kLimiteThread - 1) {
        ASSERT_LT(occupanti.size(), static_cast<std::size_t>(kLimiteThread));
        occupanti.push_back(occupa_un_thread(server));
        ASSERT_TRUE(occupanti.back());
    }
    ASSERT_GE(occupanti.size(), 2u);
    ASSERT_EQ(thread_di(server.pid()), kLimiteThread - 1);

    // The login is answered, but no thread is left for the first map.
    GiocatoreDiProva g;
    g.conn = std::make_unique<ProtocolClient>(server.port());
    g.nick = "alice";
    g.pwd = "pw";
    ASSERT_EQ(g->registra("alice", "pw"), 'y');
    ASSERT_EQ(g->login("alice", "pw"), 'y');
    EXPECT_TRUE(g->silent_for(1500ms)) << "a spawn came without a map";
    ASSERT_TRUE(server.running()) << server.err();
    EXPECT_EQ(count_of(server.log(), "Nuova mappa generata"), 0);

    // A connection ends and gives its thread back: the map is made and the
    // player spawned on it.
    occupanti.pop_back();
    auto spawn = g->read_pos();
    ASSERT_TRUE(spawn.ok);
    EXPECT_EQ(spawn.code, 'O');
    g.r = spawn.r;
    g.c = spawn.c;
    MapDump m = mappa_corrente(server);
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.cells[g.r][g.c], ' ');

    // At the hand-over the match clock has ended and another connection
    // holds its thread: the winner is not sent "y" until the next map
    // exists, and the server goes on.
    std::string esito;
    ASSERT_TRUE(segui_la_catena(g, m, &esito));
    ASSERT_EQ(esito, "v");
    auto terzo = occupa_un_thread(server);
    ASSERT_TRUE(terzo);
    EXPECT_TRUE(g->silent_for(6s)) << "the next-match signal came without a new map";
    ASSERT_TRUE(server.running()) << server.err();
    EXPECT_EQ(count_of(server.log(), "Nuova mappa generata"), 1);

    terzo.reset();
    EXPECT_TRUE(aspetta_prossima(g, 5s));
    EXPECT_EQ(count_of(server.log(), "Nuova mappa generata"), 2);
    ASSERT_EQ(g->login("alice", "pw"), 'y');
    EXPECT_TRUE(g->read_pos().ok);
    EXPECT_EQ(count_of(server.err(), "Errore Thread"), 0);
}
