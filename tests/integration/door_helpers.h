// What the door tests share: a descriptor limit for the test process, the
// connections the door closed, and a crowd of busy connections from one
// address beside honest players (door.cpp, slow_door_proxy.cpp).
#pragma once

#include <poll.h>
#include <sys/resource.h>

#include <atomic>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "match_helpers.h"

namespace porta_test {

using namespace testsupport;


// Raises this test process's own descriptor limit so it can hold the idle crowd.
inline bool alza_limite(rlim_t servono) {
    rlimit l{};
    if (getrlimit(RLIMIT_NOFILE, &l) != 0) return false;
    if (l.rlim_cur >= servono) return true;
    l.rlim_cur = std::min(servono, l.rlim_max);
    return setrlimit(RLIMIT_NOFILE, &l) == 0 && l.rlim_cur >= servono;
}

// Whether the server has closed the connection (looks without reading).
inline bool chiusa(const ProtocolClient& c) {
    pollfd p{c.fd(), POLLRDHUP, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// The ports of the connections the door closed, in the order of the log.
inline std::vector<int> porte_chiuse(const std::string& log, const std::string& indirizzo) {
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

// The crowd comes from another address of the loopback, or from the host's
// own 127.0.0.1, which is held to the same share as any other; in the last
// case 127.0.0.1 is also a trusted proxy (as for the SSH door) and every
// honest player comes through it, named by a PROXY header.
struct Folla {
    const char* nome;
    const char* da;
    bool per_proxy;
};

// A player from an address of its own, or relayed from it by the proxy.
inline std::unique_ptr<ProtocolClient> giocatore(const Folla& f, int port, int k) {
    const std::string indirizzo = (f.per_proxy ? "203.0.113." : "127.0.0.") + std::to_string(k);
    if (!f.per_proxy) return std::make_unique<ProtocolClient>(port, indirizzo);
    auto c = std::make_unique<ProtocolClient>(port, "127.0.0.1");
    c->send_raw("PROXY TCP4 " + indirizzo + " 127.0.0.1 4000 " + std::to_string(port) + "\r\n");
    return c;
}

// 1,030 busy connections from the crowd's address, 8 honest players idle at
// the menu from before, 10 fresh players during: the fresh ones get in and
// nobody at the menu is closed.
inline void folla_e_onesti(const Folla& f) {
    const std::string da = f.da;
    ASSERT_TRUE(alza_limite(4096)) << "the test needs descriptors for the crowd";
    ServerOptions options;
    options.max_fds = 1024;
    if (f.per_proxy) options.env = {"TESORO_PROXY_FIDATI=127.0.0.1"};
    ServerProcess server(options);
    // Eight players sit at the menu, each from an address of its own.
    std::vector<std::unique_ptr<ProtocolClient>> al_menu;
    for (int i = 0; i < 8; ++i) al_menu.push_back(giocatore(f, server.port(), 10 + i));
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
        auto nuovo = giocatore(f, server.port(), 40 + i);
        const std::string nick = "fresco" + std::to_string(i);
        ASSERT_EQ(nuovo->registra(nick, "pw"), 'y') << nick;
        ASSERT_EQ(nuovo->login(nick, "pw"), 'y') << nick;
        EXPECT_TRUE(nuovo->read_pos().ok) << nick;
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        peggiore = std::max(peggiore, s);
        nuovo->leave(0, 0);
    }
    ::testing::Test::RecordProperty("fresh_player_worst_s", std::to_string(peggiore));

    // Nobody at the menu was closed: every one of them is still served.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(al_menu[i]->registra("paziente" + std::to_string(i), "pw"), 'y') << i;
    const std::string log = server.log();
    EXPECT_GT(count_of(log, "chiusa per fare posto a nuovi giocatori"), 0);
    EXPECT_EQ(static_cast<std::size_t>(count_of(log, "chiusa per fare posto a nuovi giocatori")),
              porte_chiuse(log, da).size());
    EXPECT_TRUE(server.running());
}

}  // namespace porta_test
