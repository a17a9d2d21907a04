// tools/play.sh --client tesoro (what `make play CLIENT=tesoro` runs) opens
// the full-screen client, and its end ends the server the script started.
#include <signal.h>

#include <filesystem>
#include <regex>

#include "tesoro_helpers.h"

using namespace tesoroe2e;

TEST(TesoroPlayScript, ClientTesoroOpensTheFullScreenClient) {
    const std::string var = testsupport::make_temp_dir();
    // Stays -1 until the pid is read. kill() takes -1 as every process it may signal, so each use
    // below first checks server > 0.
    pid_t server = -1;
    {
        testsupport::PtyProcess pty({"/bin/bash", PLAY_SCRIPT, "--client", "tesoro", "--var", var, BIN_DIR, "0"},
                                    opzioni());
        ASSERT_TRUE(pty.wait_for("Premere Invio per aprire il client...", 20s)) << pty.output();
        std::smatch m;
        // The matches in m point into this string, so it needs a name and must outlive them.
        const std::string out = pty.output();
        // From "Server avviato (pid 4321)" the group m[1] takes "4321".
        ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(Server avviato \(pid (\d+)\))"))) << out;
        server = std::stoi(m[1]);
        ASSERT_TRUE(pty.type("\r"));
        // The full-screen menu, on the alternate screen.
        EXPECT_TRUE(pty.wait_screen_until(
            [](const testsupport::VirtualScreen& s) {
                return s.alternate() && s.contains("*   A) New Account     *") && s.contains("a) nuovo account");
            },
            20s))
            << pty.screen().text();
        ASSERT_TRUE(pty.type("c"));
        EXPECT_EQ(pty.wait_exit(20s), 0) << pty.output();
        EXPECT_TRUE(pty.wait_screen("Chiusura Del Client In Corso", 2s)) << pty.screen().text();
    }
    // The script ended the server it started.
    const auto until = std::chrono::steady_clock::now() + 10s;
    // Signal 0 delivers nothing and only tells whether the pid still exists. The server may end a
    // little after the script, hence the polling for up to 10 s.
    while (server > 0 && kill(server, 0) == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
    }
    // Asked again because the loop also ends at the deadline with the server still running.
    const bool vivo = server > 0 && kill(server, 0) == 0;
    // Killed before the expectation reports it, so that a failed run leaves no server behind.
    if (vivo) kill(server, SIGKILL);
    EXPECT_FALSE(vivo) << "the server outlived the client";
    std::error_code ec;
    // With ec a failed removal does not throw, so it cannot fail the test.
    std::filesystem::remove_all(var, ec);
}

TEST(TesoroPlayScript, AnUnknownClientIsRefused) {
    const std::string var = testsupport::make_temp_dir();
    testsupport::PtyProcess pty({"/bin/bash", PLAY_SCRIPT, "--client", "telnet", "--var", var, BIN_DIR, "0"},
                                opzioni());
    EXPECT_EQ(pty.wait_exit(10s), 1);
    EXPECT_TRUE(pty.wait_for("CLIENT deve essere client o tesoro", 1s)) << pty.output();
    // The refusal must come before any server is started, so this test has no pid to wait for.
    EXPECT_EQ(pty.output().find("Server avviato"), std::string::npos);
    std::error_code ec;
    std::filesystem::remove_all(var, ec);
}
