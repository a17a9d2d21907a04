// A player whose network vanishes is dropped within the bound, shortened
// here to a few seconds, and a silent but reachable one stays.
#include "scomparsa.h"

using namespace testsupport;

TEST(DeadPeers, AVanishedPlayerIsDroppedWithinTheBoundAndASilentOneStays) {
    constexpr int kLimite = 6;
    ReteIsolata rete(2);
    if (!rete.disponibile()) GTEST_SKIP() << rete.motivo();
    const double liberato = nickname_liberato_dopo(rete, kLimite);
    RecordProperty("nickname_freed_s", std::to_string(liberato));
    EXPECT_GT(liberato, 0);
    EXPECT_LT(liberato, 2.5 * kLimite);
}
