// tesoro reaches the server by an IPv6 address, an IPv4 one or a name; the
// server's line for the connection shows the family it came by.
#include "tesoro_helpers.h"

namespace {

using namespace tesoroe2e;
using testsupport::ServerProcess;

TEST(TesoroHosts, LogsInByAnAddressOfEitherFamilyOrByName) {
    struct Caso {
        const char* host;
        const char* da;  // how the connection line shows tesoro; nullptr: either family
    };
    for (const Caso caso : {Caso{"::1", "(::1,"}, Caso{"127.0.0.1", "(127.0.0.1,"}, Caso{"localhost", nullptr}}) {
        SCOPED_TRACE(caso.host);
        if (std::string(caso.host) == "::1" && !testsupport::ipv6_loopback()) {
            std::printf("no IPv6 loopback (::1) on this machine: tesoro is not tried over it\n");
            continue;
        }
        ServerProcess server;
        registra(server.port(), "ospite");
        const std::size_t prima = server.log().size();
        testsupport::PtyProcess pty({TESORO_BIN, caso.host, std::to_string(server.port())}, opzioni());
        ASSERT_TRUE(pty.wait_screen("*   B) Login           *", 10s)) << pty.screen().text();
        ASSERT_TRUE(pty.type("b"));
        ASSERT_TRUE(pty.wait_screen("Nickname : _", 10s)) << pty.screen().text();
        ASSERT_TRUE(pty.type("ospite\rpw\r"));
        ASSERT_TRUE(pty.wait_screen("Giocatori (indizi, posizione):", 10s)) << pty.screen().text();
        const std::string log = server.log().substr(prima);
        EXPECT_EQ(testsupport::count_of(log, "Nuova Connessione Da : "), 1) << log;
        if (caso.da != nullptr) {
            EXPECT_NE(log.find(std::string("Nuova Connessione Da : ") + caso.da), std::string::npos) << log;
        }
        EXPECT_EQ(testsupport::count_of(log, "::ffff:"), 0) << log;
    }
}

}  // namespace
