// Debian's haproxy in front of a real server, with the configuration of
// tools/haproxy (send-proxy-v2): the players behind it, from two addresses,
// are logged and throttled each by its own address, never by the proxy's.
#include "haproxy_process.h"
#include "match_helpers.h"

using namespace testsupport;

namespace {

#define RICHIEDE_HAPROXY() \
    if (haproxy_bin().empty()) GTEST_SKIP() << "haproxy is not installed (Debian package haproxy)"

ServerOptions dietro_al_proxy() {
    ServerOptions o;
    o.env = {"TESORO_PROXY_FIDATI=127.0.0.1"};
    return o;
}

}  // namespace

TEST(Haproxy, TwoPlayersBehindItAreThrottledApartAndLoggedByTheirOwnAddresses) {
    RICHIEDE_HAPROXY();
    ServerProcess server(dietro_al_proxy());
    HaproxyProcess proxy(server.port());
    {
        ProtocolClient c(proxy.port(), "127.0.0.3");
        ASSERT_EQ(c.registra("conteso", "giusta"), 'y') << proxy.err();
    }
    // The player at 127.0.0.2 uses up its budget of refused logins...
    for (int i = 0; i < 10; ++i) {
        ProtocolClient c(proxy.port(), "127.0.0.2");
        ASSERT_EQ(c.login("nessuno" + std::to_string(i), "pw"), 'n') << i;
    }
    // ...and is refused even the right password, unchecked,
    ProtocolClient frenato(proxy.port(), "127.0.0.2");
    EXPECT_EQ(frenato.login("conteso", "giusta"), 'n');
    // while the player at 127.0.0.3 gets in and plays.
    ProtocolClient libero(proxy.port(), "127.0.0.3");
    ASSERT_EQ(libero.login("conteso", "giusta"), 'y');
    EXPECT_TRUE(libero.read_pos().ok);

    const std::string log = server.log();
    EXPECT_EQ(lines_matching(log, re_quote("Login fallito da 127.0.0.2 in data : ") + kData + " con nessuno\\d"), 10)
        << log;
    EXPECT_EQ(lines_matching(log, R"(Nuova Connessione Da : \(127\.0\.0\.2,\d+\))"), 11) << log;
    EXPECT_EQ(lines_matching(log, R"(Nuova Connessione Da : \(127\.0\.0\.3,\d+\))"), 2) << log;
    // The proxy's own address appears nowhere, and no header was refused.
    EXPECT_EQ(count_of(log, "127.0.0.1"), 0) << log;
    EXPECT_EQ(count_of(log, "Intestazione PROXY rifiutata"), 0) << log;
    EXPECT_TRUE(server.running());
}

// Without the proxy's address in TESORO_PROXY_FIDATI its headers are refused.
TEST(Haproxy, AServerThatDoesNotTrustItRefusesItsHeaders) {
    RICHIEDE_HAPROXY();
    ServerProcess server;
    HaproxyProcess proxy(server.port());
    ProtocolClient c(proxy.port(), "127.0.0.2");
    c.send_raw("anuovo:pw\n");
    EXPECT_TRUE(c.wait_closed(10s));
    EXPECT_TRUE(wait_for_line(
        server, R"(Intestazione PROXY rifiutata da \(127\.0\.0\.1,\d+\) : sorgente non fidata in data : )" + kData,
        10s))
        << server.log();
    EXPECT_EQ(count_of(server.accounts(), "nuovo"), 0);
}
