// A client that sends requests but never reads their answers: the server's writes
// to it block, the other players are served all the same, and after a while the
// stuck connection is dropped like a broken one.
#include "match_helpers.h"

using namespace testsupport;

namespace {
using Clock = std::chrono::steady_clock;
}

TEST(StuckClient, IsDroppedWithoutStallingTheOthers) {
    ServerProcess server;
    // Long nicknames make every users-info text a few kilobytes.
    std::vector<GiocatoreDiProva> crowd(6);
    for (std::size_t i = 0; i < crowd.size(); ++i)
        ASSERT_TRUE(entra(server.port(), crowd[i], std::string(511, static_cast<char>('a' + i))));
    GiocatoreDiProva witness;
    ASSERT_TRUE(entra(server.port(), witness, "testimone"));

    GiocatoreDiProva stuck;
    stuck.conn = std::make_unique<ProtocolClient>(server.port(), 4096);
    stuck.nick = "lento";
    stuck.pwd = "pw";
    ASSERT_EQ(stuck->registra("lento", "pw"), 'y');
    ASSERT_TRUE(accedi(stuck));

    // Far more answer bytes than the socket buffers of both sides can hold.
    for (int i = 0; i < 2500; ++i) {
        ASSERT_TRUE(stuck->send_raw("i"));
        std::this_thread::sleep_for(1ms);
    }
    // While the server's writes to it are blocked, everyone else is served at once.
    for (int i = 0; i < 3; ++i) {
        const auto asked = Clock::now();
        EXPECT_GE(witness->time_reply(), 0);
        EXPECT_LT(Clock::now() - asked, 1s);
        std::this_thread::sleep_for(1s);
    }
    GiocatoreDiProva newcomer;
    ASSERT_TRUE(entra(server.port(), newcomer, "nuovo"));

    // The stuck connection is dropped and takes its player with it.
    const auto until = Clock::now() + 30s;
    bool gone = false;
    while (!gone && Clock::now() < until) {
        gone = witness->users_info().find("lento") == std::string::npos;
        if (!gone) std::this_thread::sleep_for(500ms);
    }
    EXPECT_TRUE(gone) << "the stuck player is still listed";
    GiocatoreDiProva again;
    again.conn = std::make_unique<ProtocolClient>(server.port());
    again.nick = "lento";
    again.pwd = "pw";
    EXPECT_TRUE(accedi(again));
    EXPECT_TRUE(server.running());
}
