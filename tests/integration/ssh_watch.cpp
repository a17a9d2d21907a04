// Watching a match over SSH: the login's tesoro opens the feed to the game
// server the launcher gives it, with no change to the launcher, and shows a
// player of the match.
#include <gtest/gtest.h>

#include <cstdio>

#include "protocol_client.h"
#include "pty_driver.h"
#include "ssh_host.h"

using namespace std::chrono_literals;

TEST(SshWatch, GWatchesTheMatchOverTheDoor) {
#ifndef TESORO_BIN
    GTEST_SKIP() << "tesoro is not built";
#else
    const std::string why = sshtest::cannot_run();
    if (!why.empty()) GTEST_SKIP() << why;
    sshtest::SshHost host({TESORO_BIN, ""});
    testsupport::ProtocolClient player(host.game().port());
    ASSERT_EQ(player.registra("carla", "pw"), 'y');
    ASSERT_EQ(player.login("carla", "pw"), 'y');
    const auto spawn = player.read_pos();
    ASSERT_TRUE(spawn.ok);

    testsupport::PtyProcess p(host.ssh({"-tt", "-o", "BatchMode=yes"}),
                              testsupport::PtyOptions{40, 120, {"TERM=xterm"}});
    std::size_t pos = 0;
    ASSERT_TRUE(p.expect("G) Guarda la partita", 20s, pos)) << p.output();
    ASSERT_TRUE(p.type("g"));
    char atteso[64];
    snprintf(atteso, sizeof atteso, "carla 0 [%d][%d]", spawn.r, spawn.c);
    EXPECT_TRUE(p.wait_screen(atteso, 10s)) << p.screen().text();
    ASSERT_TRUE(p.type("c"));
    ASSERT_TRUE(p.wait_screen("*   C) Exit            *", 5s)) << p.screen().text();
    ASSERT_TRUE(p.type("c"));
    EXPECT_EQ(p.wait_exit(20s), 0) << p.output();
#endif
}
