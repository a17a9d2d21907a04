// A trusted proxy in front of the server: the PROXY header it writes at the
// start of a connection gives the client's address, which the log, the
// throttles and the door then use; a header from anyone else, malformed,
// cut short or late is refused with a log line.
#include <filesystem>

#include "match_helpers.h"

using namespace testsupport;

namespace {

const std::string FIRMA_V2("\r\n\r\n\0\r\nQUIT\n", 12);

std::string byte(std::initializer_list<int> b) {
    std::string s;
    for (int x : b) s += static_cast<char>(x);
    return s;
}

// A version 1 header relaying a client at address:porta.
std::string v1(const std::string& indirizzo, int porta) {
    const bool ipv6 = indirizzo.find(':') != std::string::npos;
    return "PROXY " + std::string(ipv6 ? "TCP6 " : "TCP4 ") + indirizzo + (ipv6 ? " ::1 " : " 127.0.0.1 ") +
           std::to_string(porta) + " 5000\r\n";
}

// A version 2 PROXY header for 198.51.100.5:4660, and a LOCAL one.
const std::string V2_INET = FIRMA_V2 + byte({0x21, 0x11, 0, 12, 198, 51, 100, 5, 127, 0, 0, 1, 0x12, 0x34, 0x13, 0x88});
const std::string V2_LOCAL = FIRMA_V2 + byte({0x20, 0x00, 0, 0});

ServerOptions fidati(const std::string& elenco) {
    ServerOptions o;
    o.env = {"TESORO_PROXY_FIDATI=" + elenco};
    return o;
}

// The line of a refused header from the proxy's address.
std::string rifiuto(const std::string& da, const std::string& motivo) {
    return re_quote("Intestazione PROXY rifiutata da (" + da + ",") + "\\d+" + re_quote(") : " + motivo) +
           " in data : " + kData;
}

}  // namespace

// Each header a trusted source may write, sent with the request right after
// it in the same segment: the request is served and the log shows the
// address the header gave, or the socket's when it gave none.
TEST(ProxyHeader, ATrustedSourcesHeaderGivesTheAddressOfEveryLogLine) {
    ServerProcess server(fidati("127.0.0.1"));
    const struct {
        const char* nome;
        std::string intestazione;
        std::string indirizzo;  // the address the log then shows
        std::string porta;
    } casi[] = {
        {"v1 TCP4", v1("203.0.113.7", 5555), "203.0.113.7", "5555"},
        {"v1 TCP6", v1("2001:db8::42", 6666), "2001:db8::42", "6666"},
        {"v1 UNKNOWN", "PROXY UNKNOWN\r\n", "127.0.0.1", ""},
        {"v2 INET", V2_INET, "198.51.100.5", "4660"},
        {"v2 LOCAL", V2_LOCAL, "127.0.0.1", ""},
        {"no header", "", "127.0.0.1", ""},
    };
    int n = 0;
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        const std::string nick = "ignoto" + std::to_string(n++);
        ProtocolClient client(server.port());
        const std::string porta = c.porta.empty() ? std::to_string(client.local_port()) : c.porta;
        ASSERT_TRUE(client.send_raw(c.intestazione + "b" + nick + ":pw\n"));
        EXPECT_EQ(client.read_some(1, 10s), "n");
        std::string fallito = re_quote("Login fallito da " + c.indirizzo + " in data : ");
        fallito += kData;
        fallito += " con " + nick;
        EXPECT_TRUE(wait_for_line(server, fallito, 10s)) << server.log();
        EXPECT_NE(server.log().find("Nuova Connessione Da : (" + c.indirizzo + "," + porta + ")\n"), std::string::npos)
            << server.log();
        // The connection goes on at the front desk.
        EXPECT_EQ(client.registra("conto" + std::to_string(n), "pw"), 'y');
    }
    EXPECT_EQ(count_of(server.log(), "Intestazione PROXY rifiutata"), 0);
    EXPECT_TRUE(server.running());
}

// Headers that are refused: from a source that is not trusted (or with no
// source trusted at all), malformed, cut short by the end of the stream,
// too long in coming, or anywhere but at the start. Each is logged with the
// socket's address and closes the connection; the server serves on.
TEST(ProxyHeader, RefusedHeadersAreLoggedAndCloseTheConnection) {
    const struct {
        const char* nome;
        const char* elenco;  // TESORO_PROXY_FIDATI, or null for unset
        const char* da;      // the socket's source
        std::string prima;   // sent at once
        std::chrono::milliseconds pausa;
        std::string dopo;  // sent after the pause ("" for none)
        bool chiudi;       // end the stream after it
        const char* motivo;
    } casi[] = {
        {"untrusted v1", "127.0.0.1", "127.0.0.2", v1("203.0.113.7", 1), 0ms, "", false, "sorgente non fidata"},
        {"untrusted v2", "127.0.0.1", "127.0.0.2", V2_INET, 0ms, "", false, "sorgente non fidata"},
        {"nothing trusted", nullptr, "127.0.0.1", v1("203.0.113.7", 1), 0ms, "", false, "sorgente non fidata"},
        {"malformed v1", "127.0.0.0/8", "127.0.0.3", "PROXY TCP4 1.2.3 4.5.6.7 1 2\r\n", 0ms, "", false, "malformata"},
        {"malformed v2", "127.0.0.0/8", "127.0.0.3", FIRMA_V2 + byte({0x31, 0x11, 0, 12}), 0ms, "", false,
         "malformata"},
        {"not a header", "127.0.0.0/8", "127.0.0.3", "PUT / HTTP/1.0\r\n", 0ms, "", false, "malformata"},
        {"cut v1", "127.0.0.0/8", "127.0.0.3", "PROXY TCP4 1.2.3.4 ", 0ms, "", true, "troncata"},
        {"cut v2", "127.0.0.0/8", "127.0.0.3", V2_INET.substr(0, 20), 0ms, "", true, "troncata"},
        {"slow v1", "127.0.0.0/8", "127.0.0.3", "PROXY TCP4 1.2.3.4 ", 6500ms, "5.6.7.8 1 2\r\n", false, "in ritardo"},
        {"late v1", "127.0.0.0/8", "127.0.0.3", "", 6500ms, v1("203.0.113.7", 1), false,
         "non all'inizio della connessione o in ritardo"},
        {"second header", "127.0.0.0/8", "127.0.0.3", v1("203.0.113.7", 1), 0ms, v1("203.0.113.8", 1), false,
         "non all'inizio della connessione o in ritardo"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        ServerOptions o;
        if (c.elenco != nullptr) o.env = {std::string("TESORO_PROXY_FIDATI=") + c.elenco};
        ServerProcess server(o);
        ProtocolClient client(server.port(), c.da);
        if (!c.prima.empty()) {
            ASSERT_TRUE(client.send_raw(c.prima));
        }
        std::this_thread::sleep_for(c.pausa);
        if (!c.dopo.empty()) client.send_raw(c.dopo);
        if (c.chiudi) client.close_write();
        EXPECT_TRUE(wait_for_line(server, rifiuto(c.da, c.motivo), 10s)) << server.log();
        EXPECT_TRUE(client.wait_closed(10s));
        // Nobody else notices.
        ProtocolClient altro(server.port(), "127.0.0.9");
        EXPECT_EQ(altro.registra("dopo", "pw"), 'y');
        EXPECT_EQ(count_of(server.log(), "Intestazione PROXY rifiutata"), 1) << server.log();
        EXPECT_TRUE(server.running());
    }
}

// A variable that is no list stops the server before it opens a file.
TEST(ProxyHeader, AMalformedVariableStopsTheServerWithTheReason) {
    for (const char* elenco : {"localhost", "127.0.0.1,,::1", "10.0.0.0/33", "127.0.0.1;::1"}) {
        SCOPED_TRACE(elenco);
        const std::string dir = make_temp_dir();
        std::string out, err;
        // Refused before it binds: the port is never taken.
        const int status = run_server_once({"5999"}, dir, 10s, &out, &err,
                                           {std::string("TESORO_PROXY_FIDATI=") + elenco});
        EXPECT_EQ(status, 1);
        EXPECT_EQ(err.rfind("TESORO_PROXY_FIDATI non valido", 0), 0u) << err;
        EXPECT_TRUE(std::filesystem::is_empty(dir));
        std::filesystem::remove_all(dir);
    }
}

// Two clients behind one proxy address have a throttle each: the one whose
// wrong passwords used up its budget is refused even the right password,
// while the other gets in.
TEST(ProxyHeader, ClientsBehindOneProxyAreThrottledApart) {
    ServerProcess server(fidati("127.0.0.1"));
    {
        ProtocolClient c(server.port());
        ASSERT_TRUE(c.send_raw(v1("203.0.113.50", 1000)));
        ASSERT_EQ(c.registra("conteso", "giusta"), 'y');
    }
    // Ten refused logins, for accounts that do not exist: the address's budget.
    for (int i = 0; i < 10; ++i) {
        ProtocolClient c(server.port());
        ASSERT_TRUE(c.send_raw(v1("203.0.113.7", 2000 + i)));
        EXPECT_EQ(c.login("nessuno" + std::to_string(i), "pw"), 'n');
    }
    ProtocolClient frenato(server.port());
    ASSERT_TRUE(frenato.send_raw(v1("203.0.113.7", 3000)));
    EXPECT_EQ(frenato.login("conteso", "giusta"), 'n');
    ProtocolClient libero(server.port());
    ASSERT_TRUE(libero.send_raw(v1("203.0.113.8", 3001)));
    EXPECT_EQ(libero.login("conteso", "giusta"), 'y');
    EXPECT_TRUE(libero.read_pos().ok);
    const std::string log = server.log();
    EXPECT_EQ(count_of(log, "Login fallito da 203.0.113.7 "), 10) << log;
    EXPECT_EQ(count_of(log, "Login fallito da 127.0.0.1 "), 0) << log;
}
