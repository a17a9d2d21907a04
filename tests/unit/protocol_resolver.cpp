// Opening a connection to the server by name or by an address of either
// family: every address of the list is tried in turn until one takes the
// connection, and the step that failed last is the one reported.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "protocol_client.h"
#include "resolver.h"

namespace {

// A socket bound to a free port of the loopback address of the family, and
// listening when asked: one that is not listening refuses every connection.
struct Presa {
    int fd = -1;
    int porta = 0;
    Presa(int famiglia, bool ascolta) {
        fd = socket(famiglia, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        sockaddr_storage s{};
        socklen_t lung = 0;
        if (famiglia == AF_INET) {
            auto* a = reinterpret_cast<sockaddr_in*>(&s);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            lung = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in6*>(&s);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            lung = sizeof *a;
        }
        if (bind(fd, reinterpret_cast<sockaddr*>(&s), lung) != 0 || (ascolta && listen(fd, 4) != 0) ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&s), &lung) != 0) {
            close(fd);
            fd = -1;
            return;
        }
        porta = ntohs(famiglia == AF_INET ? reinterpret_cast<sockaddr_in*>(&s)->sin_port
                                          : reinterpret_cast<sockaddr_in6*>(&s)->sin6_port);
    }
    ~Presa() {
        if (fd >= 0) close(fd);
    }
    Presa(const Presa&) = delete;
    Presa& operator=(const Presa&) = delete;

    // The family of the next connection accepted, or -1.
    int famiglia_accettata() const {
        sockaddr_storage pari{};
        socklen_t lung = sizeof pari;
        int c = accept(fd, reinterpret_cast<sockaddr*>(&pari), &lung);
        if (c < 0) return -1;
        close(c);
        return pari.ss_family;
    }
};

// A hand-made list of addresses, as getaddrinfo would give them.
class Elenco {
 public:
    void ipv4(int porta) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(porta));
        aggiungi(AF_INET, &a, sizeof a);
    }
    void ipv6(int porta) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        a.sin6_port = htons(static_cast<uint16_t>(porta));
        aggiungi(AF_INET6, &a, sizeof a);
    }
    // A family no socket can be made of.
    void ignota() {
        sockaddr_storage a{};
        aggiungi(AF_MAX + 1, &a, sizeof a);
    }
    const addrinfo* testa() { return n_ == 0 ? nullptr : voci_; }

 private:
    void aggiungi(int famiglia, const void* indirizzo, socklen_t lung) {
        ASSERT_LT(n_, 4u);
        std::memcpy(&indirizzi_[n_], indirizzo, lung);
        addrinfo& a = voci_[n_];
        a.ai_family = famiglia;
        a.ai_socktype = SOCK_STREAM;
        a.ai_addr = reinterpret_cast<sockaddr*>(&indirizzi_[n_]);
        a.ai_addrlen = lung;
        if (n_ > 0) voci_[n_ - 1].ai_next = &a;
        ++n_;
    }
    addrinfo voci_[4]{};
    sockaddr_storage indirizzi_[4]{};
    std::size_t n_ = 0;
};

}  // namespace

TEST(Resolver, EachAddressIsTriedInTurnUntilOneTakesTheConnection) {
    if (!testsupport::ipv6_loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback (::1)";
    struct Caso {
        int servita;  // the family that listens
        bool ipv6_primo;
    };
    for (const Caso caso : {Caso{AF_INET, true}, Caso{AF_INET6, false}}) {
        // Both ports are held; only the one of the serving family listens.
        Presa v4(AF_INET, caso.servita == AF_INET), v6(AF_INET6, caso.servita == AF_INET6);
        ASSERT_GE(v4.fd, 0);
        ASSERT_GE(v6.fd, 0);
        Elenco e;
        e.ignota();
        if (caso.ipv6_primo) e.ipv6(v6.porta), e.ipv4(v4.porta);
        else e.ipv4(v4.porta), e.ipv6(v6.porta);
        int famiglie_preparate = 0;
        const protocol::Collegamento c = protocol::collega_elenco(e.testa(), [&](int, int famiglia) {
            famiglie_preparate |= famiglia == AF_INET ? 1 : 2;
            return true;
        });
        ASSERT_GE(c.fd, 0) << "errno " << c.errore;
        EXPECT_EQ(c.passo, protocol::PassoConnessione::Aperta);
        EXPECT_EQ((caso.servita == AF_INET ? v4 : v6).famiglia_accettata(), caso.servita);
        // The refused family was tried first, and readied like the other.
        EXPECT_EQ(famiglie_preparate, 3);
        close(c.fd);
    }
}

TEST(Resolver, TheLastFailedStepIsTheOneReported) {
    Presa chiusa(AF_INET, false);
    ASSERT_GE(chiusa.fd, 0);
    {
        Elenco e;
        e.ignota();
        e.ipv4(chiusa.porta);
        const protocol::Collegamento c = protocol::collega_elenco(e.testa());
        EXPECT_EQ(c.fd, -1);
        EXPECT_EQ(c.passo, protocol::PassoConnessione::Connect);
        EXPECT_EQ(c.errore, ECONNREFUSED);
    }
    {
        Elenco e;
        e.ignota();
        const protocol::Collegamento c = protocol::collega_elenco(e.testa());
        EXPECT_EQ(c.fd, -1);
        EXPECT_EQ(c.passo, protocol::PassoConnessione::Socket);
        EXPECT_EQ(c.errore, EAFNOSUPPORT);
    }
    {
        // A socket the preparation refuses is closed and counts as a failed connect.
        Presa aperta(AF_INET, true);
        Elenco e;
        e.ipv4(aperta.porta);
        const protocol::Collegamento c = protocol::collega_elenco(e.testa(), [](int, int) {
            errno = EADDRNOTAVAIL;
            return false;
        });
        EXPECT_EQ(c.fd, -1);
        EXPECT_EQ(c.passo, protocol::PassoConnessione::Connect);
        EXPECT_EQ(c.errore, EADDRNOTAVAIL);
    }
    EXPECT_EQ(protocol::collega_elenco(nullptr).fd, -1);
}

TEST(Resolver, NamesAndAddressesOfBothFamiliesReachTheServer) {
    if (!testsupport::ipv6_loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback (::1)";
    // A dual-stack listener, as the server's: IPv4 peers arrive mapped. The
    // kernel picks its port, one free in both families.
    Presa v6(AF_INET6, false);
    ASSERT_GE(v6.fd, 0);
    close(v6.fd);
    v6.fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int zero = 0;
    setsockopt(v6.fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    socklen_t lung = sizeof a;
    ASSERT_EQ(bind(v6.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
    ASSERT_EQ(listen(v6.fd, 4), 0);
    ASSERT_EQ(getsockname(v6.fd, reinterpret_cast<sockaddr*>(&a), &lung), 0);
    v6.porta = ntohs(a.sin6_port);
    for (const char* host : {"::1", "127.0.0.1", "localhost", "0:0:0:0:0:0:0:1"}) {
        const protocol::Collegamento c = protocol::collega(host, static_cast<uint16_t>(v6.porta));
        ASSERT_GE(c.fd, 0) << host << ": errno " << c.errore;
        EXPECT_EQ(v6.famiglia_accettata(), AF_INET6) << host;
        close(c.fd);
    }
}
