// The door's choice under pressure, with peers of both families: connections
// are counted by their peer's key, so that the addresses of one IPv6 /64
// count together and an IPv4 peer mapped into IPv6 counts as itself.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "door.h"
#include "indirizzo.h"
#include "world.h"

namespace {

Pari pari(const char* testo, uint16_t porta) {
    sockaddr_storage s{};
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(porta);
    EXPECT_EQ(inet_pton(AF_INET6, testo, &a.sin6_addr), 1) << testo;
    std::memcpy(&s, &a, sizeof a);
    return descrivi_pari(s);
}

// A connection at the front desk: the door's end of a socket pair, and the
// other end, which sees the end of the stream once the door shuts it down.
struct Ingresso {
    int lato_porta = -1, lato_pari = -1;
    Ingresso() {
        int coppia[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, coppia) == 0) {
            lato_porta = coppia[0];
            lato_pari = coppia[1];
        }
    }
    ~Ingresso() {
        porta_esce(lato_porta);
        close(lato_porta);
        close(lato_pari);
    }
    Ingresso(const Ingresso&) = delete;
    Ingresso& operator=(const Ingresso&) = delete;
    bool chiuso() const {
        pollfd p{lato_pari, POLLIN, 0};
        char b;
        return poll(&p, 1, 0) == 1 && read(lato_pari, &b, 1) == 0;
    }
};

class Porta : public ::testing::Test {
 protected:
    void SetUp() override {
        fdlog = open(registro_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fdlog, 0);
    }
    void TearDown() override {
        close(fdlog);
        fdlog = -1;
        unlink(registro_.c_str());
    }
    // Registers the connections in order, each waiting since a moment later.
    void entrano(std::vector<Ingresso>& v, const std::vector<Pari>& chi) {
        for (std::size_t i = 0; i < chi.size(); ++i) {
            ASSERT_TRUE(porta_entra(v[i].lato_porta, chi[i], false, 1024));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::string registro() const {
        std::string t;
        int fd = open(registro_.c_str(), O_RDONLY | O_CLOEXEC);
        char b[4096];
        for (ssize_t n; (n = read(fd, b, sizeof b)) > 0;) t.append(b, static_cast<std::size_t>(n));
        close(fd);
        return t;
    }
    std::string registro_ = "/tmp/porta-unit-" + std::to_string(getpid()) + ".log";
};

}  // namespace

TEST_F(Porta, ThreeAddressesOfOneSlash64OutnumberTwoConnectionsOfOneIPv4Peer) {
    std::vector<Ingresso> v(5);
    entrano(v, {pari("::ffff:203.0.113.5", 40001), pari("::ffff:203.0.113.5", 40002), pari("2001:db8:5:6::1", 40003),
                pari("2001:db8:5:6::2", 40004), pari("2001:db8:5:6:ffff::3", 40005)});
    ASSERT_TRUE(porta_fai_posto());
    // The /64 holds three waiting connections, the IPv4 peer two: the longest
    // waiting one of the /64 goes.
    EXPECT_TRUE(v[2].chiuso());
    for (int i : {0, 1, 3, 4}) EXPECT_FALSE(v[static_cast<std::size_t>(i)].chiuso()) << i;
    const std::string log = registro();
    EXPECT_NE(log.find("Connessione (2001:db8:5:6::1,40003) chiusa per fare posto a nuovi giocatori in data : "),
              std::string::npos)
        << log;

    // Two each now: the longest waiting of all, the IPv4 peer's first, shown
    // in dotted form.
    ASSERT_TRUE(porta_fai_posto());
    EXPECT_TRUE(v[0].chiuso());
    EXPECT_NE(registro().find("Connessione (203.0.113.5,40001) chiusa per fare posto"), std::string::npos)
        << registro();
}

// A connection from a trusted proxy counts for the proxy's address only
// once its header has named nobody: the proxy's crowd goes first, even its
// newer connections, and once recognised it counts as its client.
TEST_F(Porta, AProxiedConnectionCountsAsItsClientOnceItsHeaderIsRead) {
    std::vector<Ingresso> v(4);
    const Pari proxy = pari("::ffff:127.0.0.1", 50000);
    ASSERT_TRUE(porta_entra(v[0].lato_porta, proxy, false, 256, true));  // waits for its header, oldest of all
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (std::size_t i = 1; i < 3; ++i) {
        ASSERT_TRUE(porta_entra(v[i].lato_porta, proxy, false, 256));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(porta_entra(v[3].lato_porta, pari("::ffff:203.0.113.9", 1), false, 256));
    ASSERT_TRUE(porta_fai_posto());
    EXPECT_FALSE(v[0].chiuso());
    EXPECT_TRUE(v[1].chiuso());
    // Its header names 203.0.113.9: now the busiest address, with two.
    ASSERT_TRUE(porta_riconosci(v[0].lato_porta, pari("::ffff:203.0.113.9", 7)));
    ASSERT_TRUE(porta_fai_posto());
    EXPECT_TRUE(v[0].chiuso());
    EXPECT_FALSE(v[2].chiuso());
    EXPECT_FALSE(v[3].chiuso());
}

TEST_F(Porta, AProxiedConnectionAcceptedUnderPressureIsHeldToItsClientsShare) {
    // The share of a limit of 256 is 16: the client already holds it.
    std::vector<Ingresso> v(18);
    const Pari cliente = pari("::ffff:198.51.100.1", 1);
    for (std::size_t i = 0; i < 16; ++i) ASSERT_TRUE(porta_entra(v[i].lato_porta, cliente, true, 256));
    // The proxy's own connection is let in whatever the proxy holds...
    ASSERT_TRUE(porta_entra(v[16].lato_porta, pari("::ffff:127.0.0.1", 2), true, 256, true));
    ASSERT_TRUE(porta_entra(v[17].lato_porta, pari("::ffff:127.0.0.1", 3), true, 256, true));
    // ...and refused once its header names the client over its share.
    EXPECT_FALSE(porta_riconosci(v[16].lato_porta, pari("::ffff:198.51.100.1", 4)));
    EXPECT_NE(registro().find("Connessione (198.51.100.1,4) rifiutata, troppe connessioni"), std::string::npos)
        << registro();
    // The other is let in as its own client, and room is made for it then:
    // the longest waiting of the client that holds the most.
    EXPECT_TRUE(porta_riconosci(v[17].lato_porta, pari("::ffff:198.51.100.2", 5)));
    EXPECT_TRUE(v[0].chiuso());
    for (std::size_t i = 1; i < 16; ++i) EXPECT_FALSE(v[i].chiuso()) << i;
    EXPECT_FALSE(v[17].chiuso());
}

// Connections still waiting for their header count together: a flood of
// silent ones from the proxy goes before an honest player who waits longer.
TEST_F(Porta, ConnectionsWaitingForTheirHeaderCountTogether) {
    std::vector<Ingresso> v(4);
    ASSERT_TRUE(porta_entra(v[0].lato_porta, pari("::ffff:203.0.113.1", 1), false, 256));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (std::size_t i = 1; i < 4; ++i) {
        ASSERT_TRUE(porta_entra(v[i].lato_porta, pari("::ffff:127.0.0.1", static_cast<uint16_t>(i)), false, 256, true));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(porta_fai_posto());
    EXPECT_FALSE(v[0].chiuso());
    EXPECT_TRUE(v[1].chiuso());
}

// Of the connections waiting for their header, one whose header has come
// (its handler has only not read it yet) is left alone, even the longest
// waiting: it is a player about to be let in. A silent one goes instead.
TEST_F(Porta, AWaitingConnectionWhoseHeaderHasComeIsLeftAlone) {
    std::vector<Ingresso> v(3);
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(
            porta_entra(v[i].lato_porta, pari("::ffff:127.0.0.1", static_cast<uint16_t>(i + 1)), false, 256, true));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const char intestazione[] = "PROXY TCP4 203.0.113.9 127.0.0.1 4000 5000\r\n";
    ASSERT_EQ(write(v[0].lato_pari, intestazione, sizeof intestazione - 1),
              static_cast<ssize_t>(sizeof intestazione - 1));
    ASSERT_TRUE(porta_fai_posto());
    EXPECT_FALSE(v[0].chiuso());
    EXPECT_TRUE(v[1].chiuso());
    EXPECT_FALSE(v[2].chiuso());
}

// While descriptors run short the proxy's connections still waiting for
// their header are held to one share together (16 for a limit of 256): past
// it, the longest waiting one that has sent nothing makes way for the
// newcomer; once every one has sent something, the newcomer is refused.
TEST_F(Porta, PastTheShareOfWaitingConnectionsTheLongestSilentOneMakesWay) {
    std::vector<Ingresso> v(18);
    for (std::size_t i = 0; i < 16; ++i) {
        ASSERT_TRUE(
            porta_entra(v[i].lato_porta, pari("::ffff:127.0.0.1", static_cast<uint16_t>(i + 1)), true, 256, true));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const char intestazione[] = "PROXY TCP4 203.0.113.9 127.0.0.1 4000 5000\r\n";
    ASSERT_EQ(write(v[0].lato_pari, intestazione, sizeof intestazione - 1),
              static_cast<ssize_t>(sizeof intestazione - 1));
    ASSERT_TRUE(porta_entra(v[16].lato_porta, pari("::ffff:127.0.0.1", 17), true, 256, true));
    EXPECT_FALSE(v[0].chiuso()) << "its header has come";
    EXPECT_TRUE(v[1].chiuso());
    EXPECT_NE(registro().find("Connessione (127.0.0.1,2) chiusa per fare posto"), std::string::npos) << registro();
    for (std::size_t i = 2; i < 17; ++i) ASSERT_EQ(write(v[i].lato_pari, "a", 1), 1);
    EXPECT_FALSE(porta_entra(v[17].lato_porta, pari("::ffff:127.0.0.1", 18), true, 256, true));
    EXPECT_NE(registro().find("Connessione (127.0.0.1,18) rifiutata, troppe connessioni"), std::string::npos)
        << registro();
    for (std::size_t i = 2; i < 17; ++i) EXPECT_FALSE(v[i].chiuso()) << i;
}

// A connection shut down to make room is in the course of closing until its
// handler takes it out: meanwhile its descriptor is about to be free.
TEST_F(Porta, AConnectionClosedToMakeRoomIsInTheCourseOfClosingUntilItsHandlerTakesItOut) {
    std::vector<Ingresso> v(2);
    entrano(v, {pari("::ffff:192.0.2.1", 1), pari("::ffff:192.0.2.1", 2)});
    EXPECT_FALSE(porta_chiusure_in_corso());
    ASSERT_TRUE(porta_fai_posto());
    ASSERT_TRUE(v[0].chiuso());
    EXPECT_TRUE(porta_chiusure_in_corso());
    porta_esce(v[0].lato_porta);
    EXPECT_FALSE(porta_chiusure_in_corso());
}
