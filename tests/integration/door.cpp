// Connections that hold the door: the descriptor limit is raised at start-up,
// and when descriptors run short an idle connection at the front desk makes
// room, so a new player still gets in.
#include <sys/resource.h>

#include <cstdio>
#include <cstring>

#include "match_helpers.h"

using namespace testsupport;

namespace {

// Raises this test process's own descriptor limit so it can hold the idle crowd.
bool alza_limite(rlim_t servono) {
    rlimit l{};
    if (getrlimit(RLIMIT_NOFILE, &l) != 0) return false;
    if (l.rlim_cur >= servono) return true;
    l.rlim_cur = std::min(servono, l.rlim_max);
    return setrlimit(RLIMIT_NOFILE, &l) == 0 && l.rlim_cur >= servono;
}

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

    std::vector<std::unique_ptr<ProtocolClient>> folla;
    for (int i = 0; i < 1030; ++i) folla.push_back(std::make_unique<ProtocolClient>(server.port()));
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
    EXPECT_EQ(count_of(log, "Connessione (127.0.0.1,"), chiuse);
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
