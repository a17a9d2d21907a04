// The PROXY header parser: a table of good and bad headers of both
// versions, the byte-by-byte reading a server does off a socket (it never
// takes a byte past the header), and the headers the writers make.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "proxy.h"

namespace {

using protocol::EsitoProxy;
using protocol::IntestazioneProxy;

// Puts hand-made PROXY headers through the parser and reads back what the writers make. The two
// tables are joined by tabella(), which drives three tests: one parses each row whole, one feeds a
// growing prefix as the parser asks for more, one looks at the first byte alone. sorgente() turns
// a parsed address into text so that rows and written headers can be compared as strings. The
// signature holds a NUL as its fifth byte, so its length of 12 must be given: without it the
// string would end after four bytes.
const std::string FIRMA("\r\n\r\n\0\r\nQUIT\n", 12);

// Takes ints so that values above 127, such as 0xC3, can be listed without a narrowing error.
// Zeros are appended like any other byte.
std::string byte(std::initializer_list<int> b) {
    std::string s;
    for (int x : b) s += static_cast<char>(x);
    return s;
}

// A version 2 header: version and command, family and protocol, then the body.
std::string v2(int versione_comando, int famiglia_protocollo, const std::string& corpo) {
    // The length goes high byte first: the 12 bytes of CORPO_INET give 0, 12 and a body of 1024
    // gives 4, 0. It matches the body passed in, so a header that is still arriving has to be made
    // by cutting the result, not by passing a shorter body.
    return FIRMA +
           byte({versione_comando, famiglia_protocollo, static_cast<int>(corpo.size() >> 8),
                 static_cast<int>(corpo.size() & 0xFF)}) +
           corpo;
}

// The addresses of 198.51.100.5:4660 to 10.0.0.1:80.
const std::string CORPO_INET = byte({198, 51, 100, 5, 10, 0, 0, 1, 0x12, 0x34, 0, 80});

std::string corpo_inet6() {
    // 16 bytes of source, 16 of destination, then two ports of 2 bytes each. Starting from zeros,
    // only the other bytes need writing.
    std::string c(36, '\0');
    in6_addr a{};
    inet_pton(AF_INET6, "2001:db8::7", &a);
    std::memcpy(c.data(), &a, 16);
    c[15 + 16] = 1;                   // destination ::1
    c[32] = static_cast<char>(0xC3);  // source port 50000
    // High byte first: 0xC3 * 256 + 0x50 = 49920 + 80 = 50000.
    c[33] = 0x50;
    c[35] = 80;
    return c;
}

// The source a complete header gave, as "address port", or "" for none.
std::string sorgente(const IntestazioneProxy& h) {
    if (!h.con_indirizzo) return "";
    char testo[INET6_ADDRSTRLEN] = "?";
    if (h.sorgente.ss_family == AF_INET) {
        sockaddr_in a{};
        // Copied out rather than read through a cast pointer, which keeps clear of the aliasing
        // rules.
        std::memcpy(&a, &h.sorgente, sizeof a);
        inet_ntop(AF_INET, &a.sin_addr, testo, sizeof testo);
        return std::string(testo) + " " + std::to_string(ntohs(a.sin_port));
    }
    // Whatever is not AF_INET is read as IPv6, so this relies on con_indirizzo being set for those
    // two families alone.
    sockaddr_in6 a{};
    std::memcpy(&a, &h.sorgente, sizeof a);
    inet_ntop(AF_INET6, &a.sin6_addr, testo, sizeof testo);
    return std::string(testo) + " " + std::to_string(ntohs(a.sin6_port));
}

// One row of the tables. For a Completa row dati must be exactly the header, with nothing after
// it, because the tests compare its size with the length the parser reports. The expected source
// is looked at only in those rows.
struct Caso {
    const char* nome;
    std::string dati;
    EsitoProxy esito;
    std::string sorgente;  // Completa: "address port", or "" when the socket's address stands
};

std::vector<Caso> tabella_v1() {
    // The fixed text takes 14 bytes and the line end 2, so 92 fillers give 108, one more than the
    // 107 of the "v1 longest" row, which is still accepted.
    const std::string linea_lunga = "PROXY UNKNOWN " + std::string(92, 'x') + "\r\n";  // 108 bytes
    // Input that could still grow into a good header is Incompleta, as with a lone CR at the end;
    // input that no further byte can mend is Malformata at once, as with an LF without its CR or a
    // NUL in a line not yet ended. Rows holding a NUL give their length, or the text would stop
    // there.
    return {
        {"v1 TCP4", "PROXY TCP4 203.0.113.7 10.0.0.1 5555 80\r\n", EsitoProxy::Completa, "203.0.113.7 5555"},
        {"v1 TCP6", "PROXY TCP6 2001:db8::1 ::1 65535 80\r\n", EsitoProxy::Completa, "2001:db8::1 65535"},
        {"v1 port 0", "PROXY TCP4 1.2.3.4 5.6.7.8 0 0\r\n", EsitoProxy::Completa, "1.2.3.4 0"},
        {"v1 UNKNOWN", "PROXY UNKNOWN\r\n", EsitoProxy::Completa, ""},
        {"v1 UNKNOWN with fields", "PROXY UNKNOWN 1.2.3.4 junk\r\n", EsitoProxy::Completa, ""},
        {"v1 longest", "PROXY UNKNOWN " + std::string(91, 'x') + "\r\n", EsitoProxy::Completa, ""},
        {"v1 too long", linea_lunga, EsitoProxy::Malformata, ""},
        {"v1 prefix only", "PROXY", EsitoProxy::Incompleta, ""},
        {"v1 no end yet", "PROXY TCP4 1.2.3.4 5.6.7.8 1 2", EsitoProxy::Incompleta, ""},
        {"v1 lone CR", "PROXY TCP4 1.2.3.4 5.6.7.8 1 2\r", EsitoProxy::Incompleta, ""},
        {"v1 LF only", "PROXY TCP4 1.2.3.4 5.6.7.8 1 2\n", EsitoProxy::Malformata, ""},
        {"v1 cut control byte", std::string("PROXY TCP4 1.2\0", 15), EsitoProxy::Malformata, ""},
        {"v1 CR inside", "PROXY TCP4\r1.2.3.4 5.6.7.8 1 2\r\n", EsitoProxy::Malformata, ""},
        {"v1 lower case", "proxy TCP4 1.2.3.4 5.6.7.8 1 2\r\n", EsitoProxy::Malformata, ""},
        {"v1 no space", "PROXYTCP4 1.2.3.4 5.6.7.8 1 2\r\n", EsitoProxy::Malformata, ""},
        {"v1 TCP4 with v6", "PROXY TCP4 ::1 ::1 1 2\r\n", EsitoProxy::Malformata, ""},
        {"v1 TCP6 with v4", "PROXY TCP6 1.2.3.4 5.6.7.8 1 2\r\n", EsitoProxy::Malformata, ""},
        {"v1 UDP4", "PROXY UDP4 1.2.3.4 5.6.7.8 1 2\r\n", EsitoProxy::Malformata, ""},
        {"v1 missing port", "PROXY TCP4 1.2.3.4 5.6.7.8 1\r\n", EsitoProxy::Malformata, ""},
        {"v1 extra field", "PROXY TCP4 1.2.3.4 5.6.7.8 1 2 3\r\n", EsitoProxy::Malformata, ""},
        {"v1 double space", "PROXY TCP4  1.2.3.4 5.6.7.8 1 2\r\n", EsitoProxy::Malformata, ""},
        {"v1 trailing space", "PROXY TCP4 1.2.3.4 5.6.7.8 1 2 \r\n", EsitoProxy::Malformata, ""},
        {"v1 port too big", "PROXY TCP4 1.2.3.4 5.6.7.8 65536 2\r\n", EsitoProxy::Malformata, ""},
        {"v1 port leading zero", "PROXY TCP4 1.2.3.4 5.6.7.8 080 2\r\n", EsitoProxy::Malformata, ""},
        {"v1 port sign", "PROXY TCP4 1.2.3.4 5.6.7.8 +80 2\r\n", EsitoProxy::Malformata, ""},
        {"v1 bad octet", "PROXY TCP4 1.2.3.256 5.6.7.8 1 2\r\n", EsitoProxy::Malformata, ""},
        {"v1 short address", "PROXY TCP4 1.2.3 5.6.7.8 1 2\r\n", EsitoProxy::Malformata, ""},
        {"v1 host name", "PROXY TCP4 localhost 5.6.7.8 1 2\r\n", EsitoProxy::Malformata, ""},
        {"v1 control byte", std::string("PROXY TCP4 1.2.3.4\0 5.6.7.8 1 2\r\n", 33), EsitoProxy::Malformata, ""},
        {"v1 empty line", "PROXY \r\n", EsitoProxy::Malformata, ""},
    };
}

std::vector<Caso> tabella_v2() {
    // In 0x21 the high half is the version and the low half the command; in 0x11 they are the
    // family and the protocol. A body of 12 + 1012 = 1024 bytes is the largest accepted. Cutting a
    // finished header to 20 bytes leaves 4 of the 12 promised, so it is Incompleta; a header that
    // itself declares 11 bytes for INET can never hold the addresses, so it is Malformata. The bad
    // signature is put together by hand because v2() puts in the good one.
    return {
        {"v2 PROXY INET", v2(0x21, 0x11, CORPO_INET), EsitoProxy::Completa, "198.51.100.5 4660"},
        {"v2 PROXY INET6", v2(0x21, 0x21, corpo_inet6()), EsitoProxy::Completa, "2001:db8::7 50000"},
        {"v2 with extensions", v2(0x21, 0x11, CORPO_INET + byte({0x04, 0, 2, 'h', 'i'})), EsitoProxy::Completa,
         "198.51.100.5 4660"},
        {"v2 LOCAL", v2(0x20, 0x00, ""), EsitoProxy::Completa, ""},
        {"v2 LOCAL with addresses", v2(0x20, 0x11, CORPO_INET), EsitoProxy::Completa, ""},
        {"v2 UNSPEC family", v2(0x21, 0x00, ""), EsitoProxy::Completa, ""},
        {"v2 UNIX family", v2(0x21, 0x31, std::string(216, 'u')), EsitoProxy::Completa, ""},
        {"v2 largest body", v2(0x21, 0x11, CORPO_INET + std::string(1012, '\0')), EsitoProxy::Completa,
         "198.51.100.5 4660"},
        {"v2 body too long", v2(0x21, 0x11, CORPO_INET + std::string(1013, '\0')), EsitoProxy::Malformata, ""},
        {"v2 signature only", FIRMA, EsitoProxy::Incompleta, ""},
        {"v2 fixed part only", v2(0x21, 0x11, CORPO_INET).substr(0, 16), EsitoProxy::Incompleta, ""},
        {"v2 addresses cut", v2(0x21, 0x11, CORPO_INET).substr(0, 20), EsitoProxy::Incompleta, ""},
        {"v2 bad signature", std::string("\r\n\r\n\0\r\nQUIX\n", 12) + byte({0x21, 0x11, 0, 12}) + CORPO_INET,
         EsitoProxy::Malformata, ""},
        {"v2 version 1", v2(0x11, 0x11, CORPO_INET), EsitoProxy::Malformata, ""},
        {"v2 version 3", v2(0x31, 0x11, CORPO_INET), EsitoProxy::Malformata, ""},
        {"v2 command 2", v2(0x22, 0x11, CORPO_INET), EsitoProxy::Malformata, ""},
        {"v2 family 4", v2(0x21, 0x41, CORPO_INET), EsitoProxy::Malformata, ""},
        {"v2 protocol 3", v2(0x21, 0x13, CORPO_INET), EsitoProxy::Malformata, ""},
        {"v2 datagram", v2(0x21, 0x12, CORPO_INET), EsitoProxy::Malformata, ""},
        {"v2 INET body short", v2(0x21, 0x11, CORPO_INET.substr(0, 11)), EsitoProxy::Malformata, ""},
        {"v2 INET6 body short", v2(0x21, 0x21, CORPO_INET), EsitoProxy::Malformata, ""},
        {"v2 UNIX body short", v2(0x21, 0x31, CORPO_INET), EsitoProxy::Malformata, ""},
        {"a login request", "bnick:pw\n", EsitoProxy::Malformata, ""},
        {"a watcher's request", "o", EsitoProxy::Malformata, ""},
        {"nothing", "", EsitoProxy::Incompleta, ""},
    };
}

std::vector<Caso> tabella() {
    std::vector<Caso> casi = tabella_v1();
    // The temporary vector lives until the loop ends, so its rows can be moved from.
    for (Caso& c : tabella_v2()) casi.push_back(std::move(c));
    return casi;
}

// The pointer is into the string's own buffer: the string must outlive the call and stay unchanged
// during it.
const unsigned char* u(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

TEST(ProxyHeader, TableOfGoodAndBadHeaders) {
    for (const Caso& c : tabella()) {
        SCOPED_TRACE(c.nome);
        IntestazioneProxy h;
        const EsitoProxy e = protocol::analizza_proxy(u(c.dati), c.dati.size(), h);
        // Fatal, since the checks below depend on which result came back.
        ASSERT_EQ(e, c.esito);
        if (e == EsitoProxy::Completa) {
            EXPECT_EQ(h.lunghezza, c.dati.size());
            EXPECT_EQ(sorgente(h), c.sorgente);
        }
        if (e == EsitoProxy::Incompleta) {
            // Zero here would leave a reader that waits for this many bytes with nothing to ask
            // for.
            EXPECT_GE(h.mancano, 1u);
        }
        // A header is a header whatever the client sends after it.
        if (e == EsitoProxy::Completa) {
            // The 15 bytes of "PROXY UNKNOWN" and its line end must still be reported as 15 when
            // 24 are given.
            const std::string dopo = c.dati + "bnick:pw\n";
            ASSERT_EQ(protocol::analizza_proxy(u(dopo), dopo.size(), h), EsitoProxy::Completa);
            EXPECT_EQ(h.lunghezza, c.dati.size());
        }
    }
}

// The server reads as many bytes as the parser says are missing: it reaches
// the whole header and never a byte of the request after it.
TEST(ProxyHeader, ReadingWhatIsMissingStopsAtTheHeadersEnd) {
    for (const Caso& c : tabella()) {
        if (c.esito != EsitoProxy::Completa) continue;
        SCOPED_TRACE(c.nome);
        const std::string flusso = c.dati + "bnick:pw\n";
        // Starts with no bytes at all, so the parser itself has to say how large the first read
        // is.
        std::size_t n = 0;
        IntestazioneProxy h;
        int letture = 0;
        while (protocol::analizza_proxy(u(flusso), n, h) == EsitoProxy::Incompleta) {
            n += h.mancano;
            // Going past this size would mean having asked for a byte of the request.
            ASSERT_LE(n, c.dati.size());
            // Ends the loop if the parser stops making progress. The limit also rules out
            // single-byte reads for the largest version 2 row, which is 16 + 1024 = 1040 bytes
            // long.
            ASSERT_LT(++letture, 200);
        }
        EXPECT_EQ(n, c.dati.size());
        EXPECT_EQ(h.lunghezza, c.dati.size());
    }
}

TEST(ProxyHeader, FirstBytesAndSignatures) {
    for (const Caso& c : tabella()) {
        if (c.dati.empty()) continue;
        SCOPED_TRACE(c.nome);
        // One byte decides, so a malformed row such as "PROXYTCP4 ..." still counts as a start,
        // while the lower case "proxy" does not.
        const bool header = c.dati[0] == 'P' || c.dati[0] == '\r';
        EXPECT_EQ(protocol::inizio_proxy(static_cast<unsigned char>(c.dati[0])), header);
    }
    // No request of the front desk may look like the start of a header.
    for (char r : {'a', 'b', 'c', 'l', 'o'}) EXPECT_FALSE(protocol::inizio_proxy(static_cast<unsigned char>(r)));
    // A match runs over as many bytes as there are: "PROX" may still become a signature and
    // "PROXZ" cannot. Bytes after a full signature do not matter, and empty input is no match.
    const struct {
        std::string dati;
        bool firma;
    } firme[] = {{"PROXY TCP4 ...", true},   {"PROX", true},       {"PROXZ", false}, {FIRMA + "xyz", true},
                 {FIRMA.substr(0, 5), true}, {"\r\n\r\nx", false}, {"", false},      {"bnick", false}};
    for (const auto& f : firme) EXPECT_EQ(protocol::firma_proxy(u(f.dati), f.dati.size()), f.firma) << f.dati;
}

// Tries the text as IPv4 first; "::1" fails there and falls through to IPv6. Text that is neither
// marks the test as failed but still returns a value, since a fatal assertion needs a function
// returning void.
sockaddr_storage indirizzo(const char* testo, uint16_t porta) {
    sockaddr_storage s{};
    sockaddr_in a{};
    if (inet_pton(AF_INET, testo, &a.sin_addr) == 1) {
        a.sin_family = AF_INET;
        a.sin_port = htons(porta);
        std::memcpy(&s, &a, sizeof a);
        return s;
    }
    sockaddr_in6 b{};
    EXPECT_EQ(inet_pton(AF_INET6, testo, &b.sin6_addr), 1) << testo;
    b.sin6_family = AF_INET6;
    b.sin6_port = htons(porta);
    std::memcpy(&s, &b, sizeof b);
    return s;
}

TEST(ProxyHeader, WrittenHeadersReadBackAsTheirSource) {
    // The version 1 text is compared word for word; version 2 is checked by parsing it back.
    const struct {
        const char *da, *a;
        uint16_t porta;
        std::string v1;
    } casi[] = {
        {"203.0.113.9", "127.0.0.1", 40000, "PROXY TCP4 203.0.113.9 127.0.0.1 40000 22\r\n"},
        {"2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", "2001:db8::1", 65535,
         "PROXY TCP6 2001:db8:ffff:ffff:ffff:ffff:ffff:ffff 2001:db8::1 65535 22\r\n"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.da);
        const sockaddr_storage da = indirizzo(c.da, c.porta), a = indirizzo(c.a, 22);
        const std::string h1 = protocol::scrivi_proxy_v1(da, a), h2 = protocol::scrivi_proxy_v2(da, a);
        EXPECT_EQ(h1, c.v1);
        for (const std::string& h : {h1, h2}) {
            IntestazioneProxy letta;
            ASSERT_EQ(protocol::analizza_proxy(u(h), h.size(), letta), EsitoProxy::Completa);
            EXPECT_EQ(letta.lunghezza, h.size());
            // Compared as text, so the addresses in the rows must be spelled the way inet_ntop
            // writes them.
            EXPECT_EQ(sorgente(letta), std::string(c.da) + " " + std::to_string(c.porta));
        }
    }
    // Two families, or a family of no address, write nothing.
    sockaddr_storage nessuno{};
    // An empty string is how the writers say no. The zeroed address has family 0, AF_UNSPEC.
    EXPECT_EQ(protocol::scrivi_proxy_v1(indirizzo("1.2.3.4", 1), indirizzo("::1", 2)), "");
    EXPECT_EQ(protocol::scrivi_proxy_v2(nessuno, nessuno), "");
}

}  // namespace
