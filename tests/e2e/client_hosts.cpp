// The classic client reaches the server by an IPv6 address, an IPv4 one or a
// name, with the same screens whichever it took; the server's line for the
// connection shows the family it came by.
#include "client_helpers.h"
#include "protocol_client.h"

namespace {

using namespace cliente2e;
using testsupport::ServerProcess;

TEST(ClientHosts, RegistersAndPlaysByAnAddressOfEitherFamilyOrByName) {
    struct Caso {
        const char* host;
        const char* da;  // how the connection line shows the client; nullptr: either family
    };
    for (const Caso caso : {Caso{"::1", "(::1,"}, Caso{"127.0.0.1", "(127.0.0.1,"}, Caso{"localhost", nullptr}}) {
        SCOPED_TRACE(caso.host);
        if (std::string(caso.host) == "::1" && !testsupport::ipv6_loopback()) {
            std::printf("no IPv6 loopback (::1) on this machine: the client is not tried over it\n");
            continue;
        }
        ServerProcess server;
        Client c({CLIENT_BIN, caso.host, std::to_string(server.port())});
        c.register_account("ospite", "pw");
        const auto pos = c.login("ospite", "pw");
        EXPECT_GE(pos[0], 0) << c.pty.output();
        const std::string log = server.log();
        EXPECT_EQ(count_of(log, "Nuova Connessione Da : "), 1) << log;
        if (caso.da != nullptr) {
            EXPECT_EQ(count_of(log, std::string("Nuova Connessione Da : ") + caso.da), 1) << log;
        }
        EXPECT_EQ(count_of(log, "::ffff:"), 0) << log;
    }
}

TEST(ClientHosts, AnIPv6AddressWithNoServerIsAConnectError) {
    if (!testsupport::ipv6_loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback (::1)";
    // Port 1 is closed here, on ::1 as on 127.0.0.1.
    Client c({CLIENT_BIN, "::1", "1"});
    EXPECT_TRUE(c.expect("\033[1;31mERROR : Connect\n\033[0m: Connection refused", 10s)) << c.pty.output();
    EXPECT_EQ(c.wait_exit(), 1);
}

}  // namespace
