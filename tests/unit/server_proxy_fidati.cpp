// The trusted sources of TESORO_PROXY_FIDATI: which texts are lists, and
// which peers each list trusts, IPv4 peers seen on an IPv6 socket included.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "proxy_fidati.h"

namespace {

sockaddr_storage pari(const char* testo) {
    sockaddr_storage s{};
    sockaddr_in a{};
    if (inet_pton(AF_INET, testo, &a.sin_addr) == 1) {
        a.sin_family = AF_INET;
        // Copied into zeroed storage, so the port and every byte past the address stay zero.
        std::memcpy(&s, &a, sizeof a);
        return s;
    }
    sockaddr_in6 b{};
    EXPECT_EQ(inet_pton(AF_INET6, testo, &b.sin6_addr), 1) << testo;
    b.sin6_family = AF_INET6;
    std::memcpy(&s, &b, sizeof b);
    return s;
}

TEST(ProxyFidati, TextsThatAreNotListsAreRefusedWithTheEntryAtFault) {
    const struct {
        const char* testo;
        const char* voce;
    } casi[] = {
        {"127.0.0.1,", ""},
        {",127.0.0.1", ""},
        {"127.0.0.1,,::1", ""},
        {"localhost", "localhost"},
        {"127.0.0.256", "127.0.0.256"},
        {"10.0.0.0/33", "10.0.0.0/33"},
        {"::/129", "::/129"},
        {"10.0.0.0/", "10.0.0.0/"},
        {"10.0.0.0/-1", "10.0.0.0/-1"},
        {"10.0.0.0/8/8", "10.0.0.0/8/8"},
        {"10.0.0.0/ 8", "10.0.0.0/ 8"},
        {"10.0.0.0/0008", "10.0.0.0/0008"},
        {"127.0.0.1;::1", "127.0.0.1;::1"},
        {"*", "*"},
        {"127.1", "127.1"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.testo);
        std::string errore;
        // An empty entry is reported as "", so the refusal shows only in the missing value, not in
        // errore.
        EXPECT_FALSE(ProxyFidati::leggi(c.testo, errore).has_value());
        EXPECT_EQ(errore, c.voce);
    }
    std::string troppe;
    // The first turn adds no comma, so the text is 257 well-formed entries and only their number
    // can be at fault.
    for (int i = 0; i < 257; ++i) troppe += (i ? "," : "") + std::string("10.0.0.1");
    std::string errore;
    EXPECT_FALSE(ProxyFidati::leggi(troppe.c_str(), errore).has_value());
    EXPECT_FALSE(errore.empty());
}

TEST(ProxyFidati, EachListTrustsItsAddressesAndBlocksOnly) {
    const struct {
        const char* testo;
        const char* pari;
        bool fidato;
    } casi[] = {
        {nullptr, "127.0.0.1", false},
        {"", "127.0.0.1", false},
        {"  ", "::1", false},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "::ffff:127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"127.0.0.1", "::1", false},
        {"127.0.0.1, ::1", "::1", true},
        {"::ffff:127.0.0.1", "127.0.0.1", true},
        {"10.0.0.0/8", "10.255.255.255", true},
        {"10.0.0.0/8", "11.0.0.0", false},
        {"10.1.2.3/8", "10.9.9.9", true},
        {"192.168.1.128/25", "192.168.1.127", false},
        {"192.168.1.128/25", "192.168.1.200", true},
        {"0.0.0.0/0", "203.0.113.1", true},
        {"0.0.0.0/0", "2001:db8::1", false},
        {"2001:db8::/32", "2001:db8:ffff::1", true},
        {"2001:db8::/32", "2001:db9::1", false},
        {"2001:db8::/33", "2001:db8:8000::1", false},
        {"::/0", "2001:db8::1", true},
        {"::/0", "198.51.100.1", true},
        {"fe80::1/128", "fe80::1", true},
        {"fe80::1/127", "fe80::", true},
        {"fe80::1/128", "fe80::2", false},
    };
    for (const auto& c : casi) {
        // A std::string cannot be built from a null pointer, so the unset case needs a text of its
        // own.
        SCOPED_TRACE(std::string(c.testo ? c.testo : "(unset)") + " / " + c.pari);
        std::string errore;
        const auto elenco = ProxyFidati::leggi(c.testo, errore);
        // Null, empty and blank texts must give a list that trusts nobody, not a refusal. The
        // assertion also guards the dereference below.
        ASSERT_TRUE(elenco.has_value()) << errore;
        EXPECT_EQ(elenco->contiene(pari(c.pari)), c.fidato);
    }
    // A peer of no address family is never trusted.
    std::string errore;
    // "::/0" trusts IPv6 and IPv4 peers alike in the table above, so only the missing family can
    // explain this refusal.
    EXPECT_FALSE(ProxyFidati::leggi("::/0", errore)->contiene(sockaddr_storage{}));
}

}  // namespace
