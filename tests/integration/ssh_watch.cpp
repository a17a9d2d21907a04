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

#ifdef TESORO_BIN
namespace {

// A door to a game server where one player has just spawned.
struct PortaConGiocatore {
    sshtest::SshHost host;
    testsupport::ProtocolClient player;
    testsupport::ProtocolClient::Pos spawn{-1, -1, 0, false};

    explicit PortaConGiocatore(const std::string& tesoro) : host({tesoro, ""}), player(host.game().port()) {}

    testing::AssertionResult entra(const std::string& nick) {
        if (player.registra(nick, "pw") != 'y') return testing::AssertionFailure() << "registration of " << nick;
        if (player.login(nick, "pw") != 'y') return testing::AssertionFailure() << "login of " << nick;
        spawn = player.read_pos();
        if (!spawn.ok) return testing::AssertionFailure() << "no spawn for " << nick;
        return testing::AssertionSuccess();
    }

    // A login's terminal on the door.
    testsupport::PtyProcess terminale() {
        return testsupport::PtyProcess(host.ssh({"-tt", "-o", "BatchMode=yes"}),
                                       testsupport::PtyOptions{40, 120, {"TERM=xterm"}});
    }
};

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
#endif

TEST(SshWatch, GWatchesTheMatchOverTheDoor) {
#ifndef TESORO_BIN
    GTEST_SKIP() << "tesoro is not built";
#else
    const std::string why = sshtest::cannot_run();
    if (!why.empty()) GTEST_SKIP() << why;
    PortaConGiocatore porta(TESORO_BIN);
    ASSERT_TRUE(porta.entra("carla"));
    const auto& spawn = porta.spawn;

    testsupport::PtyProcess p = porta.terminale();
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

// The history of recorded matches over the door: the login's tesoro asks the
// game server for the list and the recording, as it does for the feed, and
// plays the match being played back to where it is now.
TEST(SshWatch, TheRecordedMatchesComeOverTheDoor) {
#ifndef TESORO_BIN
    GTEST_SKIP() << "tesoro is not built";
#else
    const std::string why = sshtest::cannot_run();
    if (!why.empty()) GTEST_SKIP() << why;
    PortaConGiocatore porta(TESORO_BIN);
    ASSERT_TRUE(porta.entra("dario"));
    const auto& spawn = porta.spawn;
    char entrata[64];
    snprintf(entrata, sizeof entrata, " entra %d %d 0 dario\n", spawn.r, spawn.c);
    // The spawn is in the recording before tesoro fetches it.
    ASSERT_TRUE(registrazione_contiene(porta.host.game().dir(), entrata, 10s));

    testsupport::PtyProcess p = porta.terminale();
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
