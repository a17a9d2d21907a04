// Watching a match over SSH: the login's tesoro opens the feed to the game
// server the launcher gives it, with no change to the launcher, and shows a
// player of the match.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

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

namespace {

// Waits until a recording in dir's partite/ holds the line, which the
// server's writer may add a few hundred milliseconds after the event.
bool registrazione_contiene(const std::string& dir, const std::string& riga, std::chrono::milliseconds deadline) {
    const auto fine = std::chrono::steady_clock::now() + deadline;
    do {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir + "/partite", ec)) {
            std::ifstream f(e.path());
            std::stringstream testo;
            testo << f.rdbuf();
            if (testo.str().find(riga) != std::string::npos) return true;
        }
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < fine);
    return false;
}

}  // namespace

// The history of recorded matches over the door: the login's tesoro asks the
// game server for the list and the recording, as it does for the feed, and
// plays the match being played back to where it is now.
TEST(SshWatch, TheRecordedMatchesComeOverTheDoor) {
#ifndef TESORO_BIN
    GTEST_SKIP() << "tesoro is not built";
#else
    const std::string why = sshtest::cannot_run();
    if (!why.empty()) GTEST_SKIP() << why;
    sshtest::SshHost host({TESORO_BIN, ""});
    testsupport::ProtocolClient player(host.game().port());
    ASSERT_EQ(player.registra("dario", "pw"), 'y');
    ASSERT_EQ(player.login("dario", "pw"), 'y');
    const auto spawn = player.read_pos();
    ASSERT_TRUE(spawn.ok);
    char entrata[64];
    snprintf(entrata, sizeof entrata, " entra %d %d 0 dario\n", spawn.r, spawn.c);
    // The spawn is in the recording before tesoro fetches it.
    ASSERT_TRUE(registrazione_contiene(host.game().dir(), entrata, 10s));

    testsupport::PtyProcess p(host.ssh({"-tt", "-o", "BatchMode=yes"}),
                              testsupport::PtyOptions{40, 120, {"TERM=xterm"}});
    std::size_t pos = 0;
    ASSERT_TRUE(p.expect("P) Partite registrate", 20s, pos)) << p.output();
    // The recording of the match appears once its writer has begun it.
    bool elencata = false;
    for (int i = 0; i < 10 && !elencata; ++i) {
        ASSERT_TRUE(p.type("p"));
        elencata = p.wait_screen("in corso", 2s);
        if (!elencata) {
            ASSERT_TRUE(p.type("c"));
        }
    }
    ASSERT_TRUE(elencata) << p.screen().text();
    EXPECT_TRUE(p.wait_screen("> n. 1 ", 2s)) << p.screen().text();
    ASSERT_TRUE(p.type("\r"));
    char atteso[64];
    snprintf(atteso, sizeof atteso, "dario 0 [%d][%d]", spawn.r, spawn.c);
    EXPECT_TRUE(p.wait_screen("Partita 1 - ", 10s)) << p.screen().text();
    EXPECT_TRUE(p.wait_screen(atteso, 10s)) << p.screen().text();
    ASSERT_TRUE(p.type("q"));
    ASSERT_TRUE(p.wait_screen("Partite registrate", 5s)) << p.screen().text();
    ASSERT_TRUE(p.type("c"));
    ASSERT_TRUE(p.wait_screen("*   C) Exit            *", 5s)) << p.screen().text();
    ASSERT_TRUE(p.type("c"));
    EXPECT_EQ(p.wait_exit(20s), 0) << p.output();
#endif
}
