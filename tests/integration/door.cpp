// Connections that hold the door: the descriptor limit is raised at start-up,
// and when descriptors run short an idle connection at the front desk makes
// room, so a new player still gets in.
#include <poll.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <regex>
#include <thread>

#include "door_helpers.h"

using namespace testsupport;
using namespace porta_test;

namespace {

// The soft and hard "Max open files" of a process, from /proc.
std::pair<long, long> limiti_descrittori(pid_t pid) {
    std::string limits = read_file("/proc/" + std::to_string(pid) + "/limits");
    auto p = limits.find("Max open files");
    if (p == std::string::npos) return {-1, -1};
    long soft = -1, hard = -1;
    std::sscanf(limits.c_str() + p + std::strlen("Max open files"), "%ld %ld", &soft, &hard);
    return {soft, hard};
}

}  // namespace


TEST(Door, SoftDescriptorLimitIsRaisedToTheHardOne) {
    ServerOptions options;
    options.max_fds = 4096;
    options.soft_fds = 256;
    ServerProcess server(options);
    EXPECT_EQ(limiti_descrittori(server.pid()), std::make_pair(4096L, 4096L));
}

TEST(Door, NewPlayerGetsInPastMoreIdleConnectionsThanDescriptors) {
    ASSERT_TRUE(alza_limite(4096)) << "the test needs descriptors for the idle crowd";
    ServerOptions options;
    options.max_fds = 1024;
    ServerProcess server(options);
    // Someone sits at the menu first, from an address of their own.
    ProtocolClient al_menu(server.port(), "127.0.0.3");

    // The idle crowd comes from 64 addresses, each well within its share.
    std::vector<std::unique_ptr<ProtocolClient>> folla;
    for (int i = 0; i < 1030; ++i)
        folla.push_back(std::make_unique<ProtocolClient>(server.port(), "127.0.1." + std::to_string(1 + i % 64)));
    ASSERT_TRUE(server.wait_for_log("chiusa per fare posto a nuovi giocatori", 10s));

    // A player from another address is served: registers, logs in, is spawned.
    const auto t0 = std::chrono::steady_clock::now();
    ProtocolClient nuovo(server.port(), "127.0.0.2");
    ASSERT_TRUE(nuovo.send_raw("anuovo:pw\n"));
    EXPECT_EQ(nuovo.read_some(1, 2s), "y");
    RecordProperty("new_player_registered_s",
                   std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count()));
    EXPECT_EQ(nuovo.login("nuovo", "pw"), 'y');
    EXPECT_TRUE(nuovo.read_pos().ok);

    // The one at the menu was not the one to go.
    EXPECT_EQ(al_menu.registra("paziente", "pw"), 'y');
    // Every connection closed to make room was one of the crowd's, logged as such.
    const std::string log = server.log();
    const int chiuse = count_of(log, "chiusa per fare posto a nuovi giocatori");
    EXPECT_GT(chiuse, 0);
    EXPECT_EQ(lines_matching(log, R"(Connessione \(127\.0\.1\.\d+,\d+\) chiusa per fare posto a nuovi giocatori.*)"),
              chiuse);
    EXPECT_EQ(count_of(log, "rifiutata, troppe connessioni"), 0);
    EXPECT_TRUE(server.running());
    EXPECT_EQ(count_of(log, "Connessione refused"), 0);
}

TEST(Door, IdleConnectionsAreLeftAloneWhileDescriptorsLast) {
    ServerOptions options;
    options.max_fds = 1024;
    ServerProcess server(options);
    std::vector<std::unique_ptr<ProtocolClient>> folla;
    for (int i = 0; i < 300; ++i) folla.push_back(std::make_unique<ProtocolClient>(server.port()));
    ASSERT_TRUE(server.wait_for_log("Nuova Connessione Da", 10s, 300));
    std::this_thread::sleep_for(2s);
    // Everyone is still there: the oldest and the newest are answered.
    EXPECT_EQ(folla.front()->registra("primo_arrivato", "pw"), 'y');
    EXPECT_EQ(folla.back()->registra("ultimo_arrivato", "pw"), 'y');
    EXPECT_EQ(count_of(server.log(), "chiusa per fare posto"), 0);
}

class BusyCrowd : public ::testing::TestWithParam<Folla> {};

TEST_P(BusyCrowd, ABusyCrowdOfOneAddressGivesWayAndHonestPlayersAtTheMenuStay) { folla_e_onesti(GetParam()); }

// The case of the host's loopback trusted as the SSH door is in
// slow_door_proxy.cpp.
INSTANTIATE_TEST_SUITE_P(Door, BusyCrowd,
                         ::testing::Values(Folla{"OtherLoopback", "127.0.0.2", false},
                                           Folla{"HostLoopback", "127.0.0.1", false}),
                         [](const auto& info) { return std::string(info.param.nome); });

TEST(Door, TheLongestWaitingConnectionOfTheBusiestAddressGoesFirst) {
    ASSERT_TRUE(alza_limite(4096)) << "the test needs descriptors for the crowd";
    ServerOptions options;
    options.max_fds = 1024;
    ServerProcess server(options);
    // A smaller crowd from one address arrives first, then a larger one from
    // another; the oldest of the larger one is older than all but the first.
    std::vector<std::unique_ptr<ProtocolClient>> piccola, grande;
    for (int i = 0; i < 100; ++i) piccola.push_back(std::make_unique<ProtocolClient>(server.port(), "127.0.0.4"));
    for (int i = 0; i < 1000; ++i) grande.push_back(std::make_unique<ProtocolClient>(server.port(), "127.0.0.5"));
    ASSERT_TRUE(server.wait_for_log("rifiutata, troppe connessioni dallo stesso indirizzo", 20s));

    // Newcomers from a third address, one at a time: each that finds
    // descriptors short makes room by closing the longest-waiting
    // connection of the address that holds the most (one that finds the
    // hole left by the last closing needs none).
    std::vector<std::unique_ptr<ProtocolClient>> nuovi;
    for (int k = 1; k <= 8 && count_of(server.log(), "chiusa per fare posto") < 2; ++k) {
        nuovi.push_back(std::make_unique<ProtocolClient>(server.port(), "127.0.0.6"));
        ASSERT_TRUE(server.wait_for_log("Nuova Connessione Da : (127.0.0.6", 10s, k));
    }
    const std::vector<int> chiuse = porte_chiuse(server.log(), "127.0.0.5");
    ASSERT_EQ(chiuse.size(), 2u) << server.log();
    EXPECT_EQ(chiuse[0], grande[0]->local_port());
    EXPECT_EQ(chiuse[1], grande[1]->local_port());
    EXPECT_TRUE(grande[0]->wait_closed(5s));
    // The newest of the crowd, the smaller crowd and the newcomers are still served.
    for (auto& c : nuovi) EXPECT_EQ(c->registra("nuovo" + std::to_string(c->local_port()), "pw"), 'y');
    EXPECT_EQ(piccola.front()->registra("della_piccola", "pw"), 'y');
    std::unique_ptr<ProtocolClient>* ultimo = nullptr;
    for (auto& c : grande)
        if (!chiusa(*c)) ultimo = &c;
    ASSERT_NE(ultimo, nullptr);
    EXPECT_EQ((*ultimo)->registra("ultimo_della_grande", "pw"), 'y');
}

// While descriptors run short, a trusted proxy's connections that have not
// said whose they are may wait for their header only a share at a time; a
// player whose header is in the socket already is not one of them, however
// many silent ones wait and however late its handler runs: it is let in.
TEST(Door, APlayerWhoseHeaderHasComeIsNotHeldWithTheSilentOnes) {
    ASSERT_TRUE(alza_limite(4096)) << "the test needs descriptors for the crowd";
    ServerOptions options;
    options.max_fds = 256;
    options.env = {"TESORO_PROXY_FIDATI=127.0.0.1"};
    ServerProcess server(options);
    // Idle connections from 16 addresses, each well within its share (16),
    // bring descriptors close to the point where they run short.
    std::vector<std::unique_ptr<ProtocolClient>> folla;
    for (int i = 0; i < 220; ++i)
        folla.push_back(std::make_unique<ProtocolClient>(server.port(), "127.0.4." + std::to_string(1 + i / 14)));
    ASSERT_TRUE(server.wait_for_log("Nuova Connessione Da : (127.0.4.", 20s, 220));
    ASSERT_EQ(count_of(server.log(), "chiusa per fare posto"), 0) << "descriptors were not short yet";
    // More connections from the proxy than the share that may wait, each
    // silent: past the share they turn over among themselves.
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<ProtocolClient>> muti;
    for (int i = 0; i < 20; ++i) muti.push_back(std::make_unique<ProtocolClient>(server.port(), "127.0.0.1"));
    ASSERT_TRUE(wait_for_line(server, R"(Connessione \(127\.0\.0\.1,\d+\) chiusa per fare posto.*)", 5s))
        << "descriptors ran short and the silent ones filled their share";
    // Players relayed by the proxy, each header and request in one write.
    for (int k = 1; k <= 3; ++k) {
        const std::string chi = "203.0.113." + std::to_string(k);
        ProtocolClient giocatore(server.port(), "127.0.0.1");
        ASSERT_TRUE(giocatore.send_raw("PROXY TCP4 " + chi + " 127.0.0.1 4000 5000\r\nagiocatore" + std::to_string(k) +
                                       ":pw\n"));
        EXPECT_EQ(giocatore.read_some(1, 10s), "y") << chi << ": " << perche(giocatore);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s) << "the silent ones were still waiting";
    const std::string log = server.log();
    EXPECT_EQ(count_of(log, "Connessione (203.0.113."), 0) << log;
    EXPECT_TRUE(server.running());
}
