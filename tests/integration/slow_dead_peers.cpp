// The default bound on a vanished peer: about two minutes, after a minute of
// silence before the first probe. The silent but reachable player stays.
#include "scomparsa.h"

using namespace testsupport;

TEST(SlowDeadPeers, AVanishedPlayerIsDroppedWithinTwoMinutes) {
    ReteIsolata rete(2);
    if (!rete.disponibile()) GTEST_SKIP() << rete.motivo();
    const double liberato = nickname_liberato_dopo(rete, 0);
    RecordProperty("nickname_freed_s", std::to_string(liberato));
    EXPECT_GT(liberato, 55);
    EXPECT_LT(liberato, 150);
}
