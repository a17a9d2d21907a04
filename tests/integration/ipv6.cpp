// IPv6 peers beside IPv4 ones on the server's one port: a whole match with a
// player of each family, the log lines of each, and the throttles counting an
// IPv6 peer by its /64 (over ::1, and, as root, over addresses of two /64s
// put on the loopback of a network namespace of the test's own).
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "match_helpers.h"

using namespace testsupport;

namespace {

using Clock = std::chrono::steady_clock;

#define RICHIEDE_IPV6() \
    if (!testsupport::ipv6_loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback (::1)"

// Registers and logs in the player on a connection to host, from the local
// address from when given.
testing::AssertionResult entra_da_host(const std::string& host, int port, GiocatoreDiProva& g, const std::string& nick,
                                       const std::string& from = "") {
    g.conn = std::make_unique<ProtocolClient>(host, port, from);
    g.nick = nick;
    g.pwd = "pw";
    char reply = g.conn->registra(nick, g.pwd);
    if (reply != 'y') return testing::AssertionFailure() << "registration of " << nick << " answered '" << reply << "'";
    return accedi(g);
}

// Ten refused logins from the address, each on a connection of its own, for
// nicknames nobody has (so that no account's own bound comes into play).
void dieci_errori(const std::string& host, int port, const std::string& from) {
    for (int i = 0; i < 10; ++i) {
        ProtocolClient c(host, port, from);
        ASSERT_EQ(c.login("nessuno" + std::to_string(i), "sbagliata"), 'n') << from << " " << i;
    }
}

// Whether a right password from the address is let through to its check.
bool accesso_concesso(const std::string& host, int port, const std::string& from, const std::string& nick) {
    ProtocolClient c(host, port, from);
    if (c.login(nick, "giusta") != 'y') return false;
    const bool ok = c.read_pos().ok;
    // Leaves the match, then the front desk, and waits for the server to
    // close: the record is gone before the next login of the same nickname.
    c.leave(0, 0);
    c.send_raw("c");
    c.wait_closed();
    return ok;
}

void registra_conto(const std::string& host, int port, const std::string& nick) {
    ProtocolClient c(host, port);
    ASSERT_EQ(c.registra(nick, "giusta"), 'y') << nick;
    c.send_raw("c");
    EXPECT_TRUE(c.wait_closed());
}

}  // namespace

TEST(IPv6, AWholeMatchWithAnIPv4AndAnIPv6Player) {
    RICHIEDE_IPV6();
    ServerProcess server;
    GiocatoreDiProva v6, v4;
    ASSERT_TRUE(entra_da_host("::1", server.port(), v6, "da_ipv6"));
    ASSERT_TRUE(entra_da_host("127.0.0.1", server.port(), v4, "da_ipv4"));
    const MapDump map = mappa_corrente(server);
    ASSERT_TRUE(map.ok) << server.log();
    // Each sees the other in the list.
    std::string lista = v4->users_info();
    EXPECT_NE(lista.find(users_info_line("da_ipv6", v6.r, v6.c, '0')), std::string::npos) << lista;

    std::string answer;
    ASSERT_TRUE(segui_la_catena(v6, map, &answer));
    EXPECT_EQ(answer, "v");
    EXPECT_EQ(lines_matching(server.log(), re_quote("L'utente da_ipv6 ha vinto la partita!")), 1) << server.log();
    // The IPv4 player learns of the end at its next command; both get the
    // next-match signal and play on in the next map.
    EXPECT_EQ(v4->move(kTasti[0], v4.r, v4.c), "f");
    EXPECT_TRUE(aspetta_prossima(v4, 20s));
    EXPECT_TRUE(aspetta_prossima(v6, 20s));
    ASSERT_TRUE(accedi(v6));
    ASSERT_TRUE(accedi(v4));
    EXPECT_TRUE(server.wait_for_log("Nuova mappa generata in data ", 5s, 2));

    // The connection lines: the IPv4 one as it has always been, the IPv6 one
    // with the address in its own text.
    const std::string log = server.log();
    EXPECT_EQ(lines_matching(log, re_quote("Nuova Connessione Da : (::1," + std::to_string(v6->local_port()) + ")")), 1)
        << log;
    EXPECT_EQ(
        lines_matching(log, re_quote("Nuova Connessione Da : (127.0.0.1," + std::to_string(v4->local_port()) + ")")), 1)
        << log;
    EXPECT_EQ(lines_matching(log, "Nuova Connessione Da : .*"), 2) << log;
    EXPECT_EQ(count_of(log, "::ffff:"), 0) << "an IPv4 peer is never shown in its mapped form\n" << log;
}

TEST(IPv6, RefusedLoginsShowThePeersAddressAndEachFamilyHasItsOwnBudget) {
    RICHIEDE_IPV6();
    ServerProcess server;
    registra_conto("::1", server.port(), "conteso");
    dieci_errori("::1", server.port(), "");
    {
        // The IPv4 line keeps its form beside the IPv6 ones.
        ProtocolClient c("127.0.0.1", server.port());
        ASSERT_EQ(c.login("conteso", "altra"), 'n');
    }
    ASSERT_TRUE(wait_for_line(server, re_quote("Login fallito da 127.0.0.1 in data : ") + kData + " con conteso", 5s))
        << server.log();
    EXPECT_EQ(lines_matching(server.log(), re_quote("Login fallito da ::1 in data : ") + kData + " con nessuno\\d"), 10)
        << server.log();
    // ::1 is over its budget: even the right password is refused unchecked.
    EXPECT_FALSE(accesso_concesso("::1", server.port(), "", "conteso"));
    // 127.0.0.1 is another peer, with a budget of its own.
    EXPECT_TRUE(accesso_concesso("127.0.0.1", server.port(), "", "conteso"));
    EXPECT_EQ(count_of(server.log(), "Login fallito da "), 11) << server.log();
    EXPECT_TRUE(server.running());
}

namespace {

// The kernel's in6_ifreq, for SIOCSIFADDR on an IPv6 socket.
struct IndirizzoInterfaccia {
    in6_addr indirizzo;
    uint32_t prefisso;
    int indice;
};

// Brings up the loopback of the calling thread's network namespace and adds
// the addresses to it; false with the reason in perche.
bool prepara_loopback(const std::vector<std::string>& indirizzi, std::string& perche) {
    int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        perche = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "lo");
    bool ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0 && ioctl(fd, SIOCGIFINDEX, &ifr) == 0;
    if (!ok) perche = std::string("bringing lo up: ") + std::strerror(errno);
    for (const std::string& testo : indirizzi) {
        if (!ok) break;
        IndirizzoInterfaccia r{};
        r.prefisso = 64;
        r.indice = ifr.ifr_ifindex;
        ok = inet_pton(AF_INET6, testo.c_str(), &r.indirizzo) == 1 && ioctl(fd, SIOCSIFADDR, &r) == 0;
        if (!ok) perche = "adding " + testo + ": " + std::strerror(errno);
    }
    close(fd);
    return ok;
}

}  // namespace

// Two addresses of one /64 share a budget; an address of the next /64 does
// not. The namespace belongs to one thread of the test, and the server, forked
// from that thread, lives in it too.
TEST(IPv6, TheThrottleCountsAnIPv6PeerByItsSlash64) {
    RICHIEDE_IPV6();
    const std::string primo = "fd00:64:1:2::1", vicino = "fd00:64:1:2:ffff::2", altra_rete = "fd00:64:1:3::1";
    std::string saltato;
    std::thread nello_spazio([&] {
        if (unshare(CLONE_NEWNET) != 0) {
            saltato = std::string("no network namespace of its own (needs root): ") + std::strerror(errno);
            return;
        }
        if (!prepara_loopback({primo, vicino, altra_rete}, saltato)) return;
        ServerProcess server;
        registra_conto("::1", server.port(), "conteso");
        dieci_errori("::1", server.port(), primo);
        EXPECT_EQ(lines_matching(server.log(),
                                 re_quote("Login fallito da " + primo + " in data : ") + kData + " con nessuno\\d"),
                  10)
            << server.log();
        EXPECT_FALSE(accesso_concesso("::1", server.port(), vicino, "conteso")) << "another address of the same /64";
        EXPECT_TRUE(accesso_concesso("::1", server.port(), altra_rete, "conteso")) << "the next /64";
        EXPECT_TRUE(accesso_concesso("127.0.0.1", server.port(), "", "conteso"));
        EXPECT_EQ(count_of(server.log(), "Login fallito da "), 10) << server.log();
        EXPECT_TRUE(server.running());
    });
    nello_spazio.join();
    if (!saltato.empty()) GTEST_SKIP() << saltato;
}
