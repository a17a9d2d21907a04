// The throttle's tables and budgets, driven directly: failures count against
// an address, successes do not, and no flood of addresses or nicknames grows
// the tables past their bound.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "throttle.h"

namespace {

// A loopback address of its own for every test, so that they do not share budgets.
ChiaveIndirizzo indirizzo(uint32_t rete, uint32_t k) {
    return ChiaveIndirizzo::da_ipv4((127u << 24) | (rete << 16) | k);
}

ChiaveIndirizzo ipv6(const char* testo) {
    in6_addr a{};
    EXPECT_EQ(inet_pton(AF_INET6, testo, &a), 1) << testo;
    return ChiaveIndirizzo::da_ipv6(a);
}

}  // namespace

TEST(Throttle, TenRefusalsFromAnAddressStopItsLoginsButNotAnotherAddresses) {
    const ChiaveIndirizzo attaccante = indirizzo(1, 1), altro = indirizzo(1, 2);
    for (int i = 0; i < 10; ++i) {
        freno::PermessoLogin p(attaccante, "conto" + std::to_string(i));
        EXPECT_TRUE(p.concesso()) << i;
    }
    freno::PermessoLogin undicesimo(attaccante, "conto_nuovo");
    EXPECT_FALSE(undicesimo.concesso());
    freno::PermessoLogin da_altrove(altro, "conto_nuovo");
    EXPECT_TRUE(da_altrove.concesso());
    da_altrove.riuscito();
}

TEST(Throttle, SuccessfulLoginsFromOneAddressAreNeverThrottled) {
    const ChiaveIndirizzo folla = indirizzo(2, 1);
    for (int i = 0; i < 300; ++i) {
        freno::PermessoLogin p(folla, "bot" + std::to_string(i));
        ASSERT_TRUE(p.concesso()) << i;
        p.riuscito();
    }
}

TEST(Throttle, RefusedRegistrationsBeyondTheBudgetGetNoLineOfTheirOwn) {
    const ChiaveIndirizzo a = indirizzo(3, 1);
    int righe = 0;
    for (int i = 0; i < 15; ++i) {
        freno::PermessoRegistrazione p(a);
        ASSERT_TRUE(p.concesso());
        if (p.rifiutata()) ++righe;
    }
    EXPECT_EQ(righe, 10);
    // An accepted registration still goes through.
    freno::PermessoRegistrazione buona(a);
    EXPECT_TRUE(buona.concesso());
    buona.accettata("nuovo");
}

// An address with all its turns in use: a registration waiting for one gets
// the next that comes free, before a login that asks after it, however soon
// that login asks.
TEST(Throttle, AWaitingRequestGetsTheFreedTurnBeforeANewcomer) {
    using namespace std::chrono_literals;
    const ChiaveIndirizzo folla = indirizzo(7, 1);
    std::vector<std::unique_ptr<freno::PermessoLogin>> in_corso;
    for (int i = 0; i < 10; ++i) {
        in_corso.push_back(std::make_unique<freno::PermessoLogin>(folla, "tenuto" + std::to_string(i)));
        ASSERT_TRUE(in_corso.back()->concesso()) << i;
        in_corso.back()->riuscito();
    }
    for (int giro = 0; giro < 5; ++giro) {
        std::atomic<bool> servita{false};
        std::thread registrazione([&] {
            freno::PermessoRegistrazione p(folla);
            servita = p.concesso();
            if (p.concesso()) p.accettata("nuovo" + std::to_string(giro));
        });
        const auto limite = std::chrono::steady_clock::now() + 5s;
        while (freno::in_attesa_da(folla) == 0 && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(freno::in_attesa_da(folla), 1u);
        // One turn comes free and a login asks at once, from the thread that freed it.
        in_corso.front().reset();
        in_corso.erase(in_corso.begin());
        in_corso.push_back(std::make_unique<freno::PermessoLogin>(folla, "arrivato" + std::to_string(giro)));
        EXPECT_TRUE(in_corso.back()->concesso()) << giro;
        in_corso.back()->riuscito();
        EXPECT_TRUE(servita.load()) << "round " << giro << ": the newcomer took the turn of the waiting registration";
        registrazione.join();
    }
}

TEST(Throttle, AFloodOfAddressesAndNicknamesKeepsTheTablesBounded) {
    for (uint32_t k = 0; k < 6000; ++k) {
        freno::PermessoLogin p(indirizzo(10 + k / 60000, k % 60000 + 1), "inondazione" + std::to_string(k));
        ASSERT_TRUE(p.concesso()) << k;
    }
    EXPECT_LE(freno::indirizzi_tenuti(), 4096u);
    EXPECT_LE(freno::account_tenuti(), 4096u);
}

TEST(Throttle, TheAddressesOfOneIPv6Slash64ShareOneBudget) {
    // Ten refusals spread over ten addresses of one /64 stop every address of
    // it, but neither the next /64 nor an IPv4 peer.
    for (int i = 0; i < 10; ++i) {
        freno::PermessoLogin p(ipv6(("2001:db8:64:1::" + std::to_string(i + 1)).c_str()), "v6_" + std::to_string(i));
        EXPECT_TRUE(p.concesso()) << i;
    }
    freno::PermessoLogin stessa_rete(ipv6("2001:db8:64:1:ffff:1234:5678:9abc"), "v6_nuovo");
    EXPECT_FALSE(stessa_rete.concesso());
    freno::PermessoLogin rete_accanto(ipv6("2001:db8:64:2::1"), "v6_nuovo");
    EXPECT_TRUE(rete_accanto.concesso());
    rete_accanto.riuscito();
    freno::PermessoLogin da_ipv4(indirizzo(64, 1), "v6_nuovo");
    EXPECT_TRUE(da_ipv4.concesso());
    da_ipv4.riuscito();
}

TEST(Throttle, AnIPv4PeerMappedIntoIPv6SharesTheBudgetOfItsIPv4Address) {
    for (int i = 0; i < 10; ++i) {
        freno::PermessoLogin p(indirizzo(65, 1), "mappato_" + std::to_string(i));
        EXPECT_TRUE(p.concesso()) << i;
    }
    freno::PermessoLogin mappato(ipv6("::ffff:127.65.0.1"), "mappato_nuovo");
    EXPECT_FALSE(mappato.concesso());
}

// A request refused for want of a place at the hashes got no verdict: any
// number of them leaves its address's logins and registrations as they were.
TEST(Throttle, RefusalsForAFullHashQueueNeverCountAgainstTheAddress) {
    const ChiaveIndirizzo a = indirizzo(9, 1);
    for (int i = 0; i < 30; ++i) {
        freno::PermessoLogin p(a, "padrone");
        ASSERT_TRUE(p.concesso()) << i;
        p.senza_verdetto();
    }
    for (int i = 0; i < 300; ++i) {
        freno::PermessoRegistrazione p(a);
        ASSERT_TRUE(p.concesso()) << i;
        p.senza_posto();
    }
    freno::PermessoLogin dopo(a, "padrone");
    EXPECT_TRUE(dopo.concesso()) << "the address is not throttled";
    // Its budget of refusal lines is whole, and its store of registrations too.
    freno::PermessoRegistrazione r(a);
    ASSERT_TRUE(r.concesso());
    EXPECT_TRUE(r.rifiutata());
}

namespace {

// How long a login permission from the address took to be granted (it waits
// for the account's turn), or -1 when refused.
double attesa_permesso(const ChiaveIndirizzo& da, const std::string& nick, bool riuscito) {
    const auto t0 = std::chrono::steady_clock::now();
    freno::PermessoLogin p(da, nick);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!p.concesso()) return -1;
    if (riuscito) p.riuscito();
    return s;
}

}  // namespace

// An account is watched from its fifth refused login in the window: the
// next verification from a clean address waits for the account's turn,
// while after four it goes at once.
TEST(Throttle, AnAccountIsWatchedFromItsFifthRefusal) {
    struct Caso {
        int rifiuti;
        bool attende;
    };
    int rete = 20;
    for (const Caso& caso : {Caso{4, false}, Caso{5, true}}) {
        const std::string nick = "sorvegliato" + std::to_string(caso.rifiuti);
        ++rete;
        for (int i = 0; i < caso.rifiuti; ++i)
            ASSERT_GE(
                attesa_permesso(indirizzo(static_cast<uint32_t>(rete), static_cast<uint32_t>(1 + i)), nick, false), 0);
        const double s = attesa_permesso(indirizzo(static_cast<uint32_t>(rete), 100), nick, false);
        ASSERT_GE(s, 0) << "a clean address books the next turn";
        if (caso.attende) EXPECT_GT(s, 0.8) << caso.rifiuti << " refusals";
        else EXPECT_LT(s, 0.5) << caso.rifiuti << " refusals";
    }
}

// A successful login makes its address one of the account's own: once the
// account is watched, that address is verified at once, while another clean
// address waits for the account's turn.
TEST(Throttle, ASuccessfulLoginMakesItsAddressTheOwners) {
    const std::string nick = "viaggiatore";
    const ChiaveIndirizzo nuova_rete = indirizzo(30, 1), altrove = indirizzo(30, 2);
    ASSERT_GE(attesa_permesso(nuova_rete, nick, true), 0);
    for (int i = 0; i < 5; ++i)
        ASSERT_GE(attesa_permesso(indirizzo(30, static_cast<uint32_t>(10 + i)), nick, false), 0);
    const double proprio = attesa_permesso(nuova_rete, nick, true);
    EXPECT_GE(proprio, 0);
    EXPECT_LT(proprio, 0.5) << "the address the owner logged in from is the owner's";
    const double estraneo = attesa_permesso(altrove, nick, false);
    EXPECT_GT(estraneo, 0.8) << "another clean address waits for the account's turn";
}
