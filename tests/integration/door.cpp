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

// Whether the server has closed the connection (looks without reading).
bool chiusa(const ProtocolClient& c) {
    pollfd p{c.fd(), POLLRDHUP, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// The ports of the connections the door closed, in the order of the log.
std::vector<int> porte_chiuse(const std::string& log, const std::string& indirizzo) {
    std::vector<int> porte;
    const std::regex riga("Connessione \\(" + std::regex_replace(indirizzo, std::regex("\\."), "\\.") +
                          ",(\\d+)\\) chiusa per fare posto");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), riga); it != std::sregex_iterator(); ++it)
        porte.push_back(std::stoi((*it)[1]));
    return porte;
}

// A crowd from one address whose every connection keeps refused
// registrations queued, so none of them ever sits idle at the front desk:
// each is in a throttle pause or waits for its address's turn. A closed
// connection is replaced soon after, as an attacker would.
class FollaOccupata {
 public:
    FollaOccupata(int port, const std::string& from, int n) : port_(port), from_(from) {
        for (int i = 0; i < n; ++i) folla_.push_back(nuova());
        // At most 20 replacements every 50 ms: enough to keep the crowd
        // whole, without a reconnection loop that would load the machine.
        rimpiazzi_ = std::thread([this] {
            while (!fermo_) {
                int rimpiazzate = 0;
                for (auto& c : folla_)
                    if (!fermo_ && rimpiazzate < 20 && chiusa(*c)) {
                        c = nuova();
                        ++rimpiazzate;
                    }
                std::this_thread::sleep_for(50ms);
            }
        });
    }
    ~FollaOccupata() {
        fermo_ = true;
        rimpiazzi_.join();
    }
    FollaOccupata(const FollaOccupata&) = delete;
    FollaOccupata& operator=(const FollaOccupata&) = delete;

 private:
    std::unique_ptr<ProtocolClient> nuova() {
        auto c = std::make_unique<ProtocolClient>(port_, from_);
        // Eight refused 1,024-byte registrations, all sent at once.
        const std::string richiesta = "a" + std::string(1021, '\x01') + ":\n";
        std::string otto;
        for (int k = 0; k < 8; ++k) otto += richiesta;
        c->send_raw(otto);
        return c;
    }
    int port_;
    std::string from_;
    std::vector<std::unique_ptr<ProtocolClient>> folla_;
    std::atomic<bool> fermo_{false};
    std::thread rimpiazzi_;
};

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

// The crowd comes from another address of the loopback, or from the host's
// own 127.0.0.1, which is held to the same share as any other; in the last
// case 127.0.0.1 is also a trusted proxy (as for the SSH door) and every
// honest player comes through it, named by a PROXY header.
struct Folla {
    const char* nome;
    const char* da;
    bool per_proxy;
};

class BusyCrowd : public ::testing::TestWithParam<Folla> {
 protected:
    // A player from an address of its own, or relayed from it by the proxy.
    std::unique_ptr<ProtocolClient> giocatore(int port, int k) {
        const std::string indirizzo = (GetParam().per_proxy ? "203.0.113." : "127.0.0.") + std::to_string(k);
        if (!GetParam().per_proxy) return std::make_unique<ProtocolClient>(port, indirizzo);
        auto c = std::make_unique<ProtocolClient>(port, "127.0.0.1");
        c->send_raw("PROXY TCP4 " + indirizzo + " 127.0.0.1 4000 " + std::to_string(port) + "\r\n");
        return c;
    }
};

TEST_P(BusyCrowd, ABusyCrowdOfOneAddressGivesWayAndHonestPlayersAtTheMenuStay) {
    const std::string da = GetParam().da;
    ASSERT_TRUE(alza_limite(4096)) << "the test needs descriptors for the crowd";
    ServerOptions options;
    options.max_fds = 1024;
    if (GetParam().per_proxy) options.env = {"TESORO_PROXY_FIDATI=127.0.0.1"};
    ServerProcess server(options);
    // Eight players sit at the menu, each from an address of its own.
    std::vector<std::unique_ptr<ProtocolClient>> al_menu;
    for (int i = 0; i < 8; ++i) al_menu.push_back(giocatore(server.port(), 10 + i));
    ASSERT_TRUE(server.wait_for_log("Nuova Connessione Da", 10s, 8));

    FollaOccupata folla(server.port(), da, 1030);
    // Descriptors run short: the crowd's address is held to its share.
    ASSERT_TRUE(server.wait_for_log("rifiutata, troppe connessioni dallo stesso indirizzo", 20s));

    // Fresh players from clean addresses register and log in, each within
    // the client's deadline (about a second on an idle machine: the worst
    // is recorded).
    double peggiore = 0;
    for (int i = 0; i < 10; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        auto nuovo = giocatore(server.port(), 40 + i);
        const std::string nick = "fresco" + std::to_string(i);
        ASSERT_EQ(nuovo->registra(nick, "pw"), 'y') << nick;
        ASSERT_EQ(nuovo->login(nick, "pw"), 'y') << nick;
        EXPECT_TRUE(nuovo->read_pos().ok) << nick;
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        peggiore = std::max(peggiore, s);
        nuovo->leave(0, 0);
    }
    RecordProperty("fresh_player_worst_s", std::to_string(peggiore));

    // Nobody at the menu was closed: every one of them is still served.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(al_menu[i]->registra("paziente" + std::to_string(i), "pw"), 'y') << i;
    const std::string log = server.log();
    EXPECT_GT(count_of(log, "chiusa per fare posto a nuovi giocatori"), 0);
    EXPECT_EQ(static_cast<std::size_t>(count_of(log, "chiusa per fare posto a nuovi giocatori")),
              porte_chiuse(log, da).size());
    EXPECT_TRUE(server.running());
}

INSTANTIATE_TEST_SUITE_P(Door, BusyCrowd,
                         ::testing::Values(Folla{"OtherLoopback", "127.0.0.2", false},
                                           Folla{"HostLoopback", "127.0.0.1", false},
                                           Folla{"HostLoopbackTrustedAsTheDoor", "127.0.0.1", true}),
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
