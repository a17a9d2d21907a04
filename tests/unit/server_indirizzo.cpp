// A peer's address as the server shows it and counts it: the text of each
// family, IPv4 peers mapped into IPv6 taken as IPv4, and IPv6 peers counted
// by their /64.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "indirizzo.h"

namespace {

// Builds a peer address as the socket calls hand it over, with the port in network byte order. A
// bad literal is reported with EXPECT because ASSERT can't be used in a function that returns a
// value.
sockaddr_storage ipv4(const char* testo, uint16_t porta) {
    sockaddr_storage s{};
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(porta);
    EXPECT_EQ(inet_pton(AF_INET, testo, &a.sin_addr), 1) << testo;
    std::memcpy(&s, &a, sizeof a);
    return s;
}

// The family is AF_INET6 even for a "::ffff:" text, so a mapped peer reaches descrivi_pari as IPv6
// and has to be recognised by its address bytes.
sockaddr_storage ipv6(const char* testo, uint16_t porta) {
    sockaddr_storage s{};
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(porta);
    EXPECT_EQ(inet_pton(AF_INET6, testo, &a.sin6_addr), 1) << testo;
    std::memcpy(&s, &a, sizeof a);
    return s;
}

std::string testo(const ChiaveIndirizzo& k) {
    char t[LUNG_TESTO_INDIRIZZO];
    testo_chiave(k, t, sizeof t);
    return t;
}

}  // namespace

TEST(Indirizzo, EachFamilyIsShownInItsUsualTextAndAMappedPeerAsIPv4) {
    struct Caso {
        sockaddr_storage indirizzo;
        const char* testo;
        const char* chiave;
        bool ipv6;
    };
    // The key of an IPv6 peer keeps the first four groups: 2001:db8:0:0:1:0:0:1 is counted as
    // 2001:db8::/64, and ::1 as ::/64 because its one set bit lies in the half left out. A mapped
    // peer must give the same text and key as the plain IPv4 one.
    const Caso casi[] = {
        {ipv4("127.0.0.1", 5000), "127.0.0.1", "127.0.0.1", false},
        {ipv4("203.0.113.7", 5000), "203.0.113.7", "203.0.113.7", false},
        {ipv6("::ffff:127.0.0.1", 5000), "127.0.0.1", "127.0.0.1", false},
        {ipv6("::ffff:203.0.113.7", 5000), "203.0.113.7", "203.0.113.7", false},
        {ipv6("::1", 5000), "::1", "::/64", true},
        {ipv6("2001:DB8:0:0:1:0:0:1", 5000), "2001:db8::1:0:0:1", "2001:db8::/64", true},
        {ipv6("2001:db8:aa:bb:cc:dd:ee:ff", 5000), "2001:db8:aa:bb:cc:dd:ee:ff", "2001:db8:aa:bb::/64", true},
    };
    for (const Caso& c : casi) {
        const Pari p = descrivi_pari(c.indirizzo);
        EXPECT_STREQ(p.testo, c.testo);
        EXPECT_EQ(p.porta, 5000);
        EXPECT_EQ(p.chiave.ipv6, c.ipv6) << c.testo;
        EXPECT_EQ(testo(p.chiave), c.chiave);
    }
    sockaddr_storage ignota{};
    ignota.ss_family = AF_UNIX;
    EXPECT_STREQ(descrivi_pari(ignota).testo, "?");
}

// The first two addresses agree in the groups 2001:db8:1:2 and differ in the rest and in the port,
// so neither of those may enter the key. Equal keys must also hash alike, or a hash table would
// count one network twice.
TEST(Indirizzo, IPv6PeersOfOneSlash64ShareAKeyAndNoOtherPeerDoes) {
    const ChiaveIndirizzo a = descrivi_pari(ipv6("2001:db8:1:2::1", 1)).chiave;
    const ChiaveIndirizzo b = descrivi_pari(ipv6("2001:db8:1:2:ffff:ffff:ffff:ffff", 2)).chiave;
    const ChiaveIndirizzo altra_rete = descrivi_pari(ipv6("2001:db8:1:3::1", 1)).chiave;
    EXPECT_EQ(a, b);
    EXPECT_EQ(HashChiaveIndirizzo{}(a), HashChiaveIndirizzo{}(b));
    EXPECT_NE(a, altra_rete);
    // An IPv4 peer never shares a key with an IPv6 /64 that holds the same bits,
    // and the mapped form of an IPv4 peer is that peer.
    const ChiaveIndirizzo v4 = descrivi_pari(ipv4("0.0.0.1", 1)).chiave;
    EXPECT_NE(v4, descrivi_pari(ipv6("::1:0:0:0:0", 1)).chiave);
    EXPECT_NE(v4, descrivi_pari(ipv6("::1", 1)).chiave);
    EXPECT_EQ(descrivi_pari(ipv4("198.51.100.9", 1)).chiave, descrivi_pari(ipv6("::ffff:198.51.100.9", 7)).chiave);
    EXPECT_NE(descrivi_pari(ipv4("198.51.100.9", 1)).chiave, descrivi_pari(ipv4("198.51.100.10", 1)).chiave);
}

// A Unix socket has no IP address to show, and -1 is no descriptor at all. Both leave "?" as the
// text, and the call on -1 also returns false.
TEST(Indirizzo, APeerThatIsGoneIsShownAsAQuestionMark) {
    int coppia[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, coppia), 0);
    Pari p;
    pari_di(coppia[0], p);
    EXPECT_STREQ(p.testo, "?");
    close(coppia[0]);
    close(coppia[1]);
    EXPECT_FALSE(pari_di(-1, p));
    EXPECT_STREQ(p.testo, "?");
}
