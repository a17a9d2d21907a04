// The addresses an account remembers as its owner's: a wrong password from
// one of them makes it a stranger's again, so that once the account is
// under attack it waits for the account's turn like any other address.
// Slow-labelled: the wrong password marks its address for a minute, which
// has to pass before being remembered or not tells apart.
#include "match_helpers.h"

using namespace testsupport;

TEST(OwnerAddress, AWrongPasswordFromARememberedAddressForgetsIt) {
    ServerProcess server;
    ProtocolClient casa(server.port(), "127.0.0.2");
    ASSERT_EQ(casa.registra("padrone", "pw"), 'y') << "the address it registers from is the owner's";
    ASSERT_EQ(casa.login("padrone", "sbagliata"), 'n');
    std::this_thread::sleep_for(61s);
    // The account comes under attack: five wrong passwords from fresh addresses.
    for (int i = 1; i <= 5; ++i) {
        ProtocolClient attaccante(server.port(), "127.0.8." + std::to_string(i));
        ASSERT_EQ(attaccante.login("padrone", "tentativo"), 'n') << i;
    }
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(casa.login("padrone", "pw", 30s), 'y');
    const double attesa = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    RecordProperty("wait_s", std::to_string(attesa));
    EXPECT_GT(attesa, 0.8) << "the address is no longer the owner's: it waits for the account's turn";
}
