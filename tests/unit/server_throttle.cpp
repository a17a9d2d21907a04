// The throttle's tables and budgets, driven directly: failures count against
// an address, successes do not, and no flood of addresses or nicknames grows
// the tables past their bound.
#include <gtest/gtest.h>

#include <string>

#include "throttle.h"

namespace {

// A loopback address of its own for every test, so that they do not share budgets.
uint32_t indirizzo(uint32_t rete, uint32_t k) { return (127u << 24) | (rete << 16) | k; }

}  // namespace

TEST(Throttle, TenRefusalsFromAnAddressStopItsLoginsButNotAnotherAddresses) {
    const uint32_t attaccante = indirizzo(1, 1), altro = indirizzo(1, 2);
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
    const uint32_t folla = indirizzo(2, 1);
    for (int i = 0; i < 300; ++i) {
        freno::PermessoLogin p(folla, "bot" + std::to_string(i));
        ASSERT_TRUE(p.concesso()) << i;
        p.riuscito();
    }
}

TEST(Throttle, RefusedRegistrationsBeyondTheBudgetGetNoLineOfTheirOwn) {
    const uint32_t a = indirizzo(3, 1);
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

TEST(Throttle, AFloodOfAddressesAndNicknamesKeepsTheTablesBounded) {
    for (uint32_t k = 0; k < 6000; ++k) {
        freno::PermessoLogin p(indirizzo(10 + k / 60000, k % 60000 + 1), "inondazione" + std::to_string(k));
        ASSERT_TRUE(p.concesso()) << k;
    }
    EXPECT_LE(freno::indirizzi_tenuti(), 4096u);
    EXPECT_LE(freno::account_tenuti(), 4096u);
}
