// tools/play.sh in a terminal: the address line first, a pause so that it can
// be read, then the client; the end of the client or an interrupt at the pause
// ends the server the script started.
#include <signal.h>

#include <filesystem>
#include <regex>

#include "client_helpers.h"

namespace {

using namespace cliente2e;

struct Cartella {
    std::string path = testsupport::make_temp_dir();
    ~Cartella() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

bool vivo(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

bool sparisce(pid_t pid, std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (vivo(pid)) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The script in a terminal, stopped at its pause; the server it started is
// killed by pid if the test leaves it behind.
struct Gioco {
    Cartella var;
    testsupport::PtyProcess pty;
    pid_t server = -1;

    Gioco() : pty({"/bin/bash", PLAY_SCRIPT, "--var", var.path, BIN_DIR, "0"}) {}
    ~Gioco() {
        if (vivo(server)) kill(server, SIGKILL);
    }

    // Waits for the pause and checks what came before it.
    void alla_pausa() {
        ASSERT_TRUE(pty.wait_for("Premere Invio per aprire il client...", 20s)) << pty.output();
        const std::string out = pty.output();
        const std::string prima = out.substr(0, out.find_first_of("\r\n"));
        EXPECT_TRUE(std::regex_match(prima, std::regex(R"(Porta \d+, indirizzo [0-9.]+[ :(].*)"))) << out;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(Server avviato \(pid (\d+)\))"))) << out;
        server = std::stoi(m[1]);
        EXPECT_TRUE(vivo(server));
    }
};

TEST(PlayInTerminal, EnterOpensTheClientAndItsEndEndsTheServer) {
    Gioco g;
    ASSERT_NO_FATAL_FAILURE(g.alla_pausa());
    std::size_t pos = g.pty.mark();
    ASSERT_TRUE(g.pty.line(""));
    ASSERT_TRUE(g.pty.expect(MENU_BOX, 20s, pos)) << g.pty.since(pos);
    ASSERT_TRUE(g.pty.line("c"));
    EXPECT_EQ(g.pty.wait_exit(20s), 0) << g.pty.output();
    EXPECT_TRUE(sparisce(g.server, 10s)) << "the server outlived the client";
}

TEST(PlayInTerminal, InterruptAtThePauseEndsTheServer) {
    Gioco g;
    ASSERT_NO_FATAL_FAILURE(g.alla_pausa());
    ASSERT_TRUE(g.pty.type("\x03"));
    EXPECT_NE(g.pty.wait_exit(10s), -1) << "the pause ignored the interrupt";
    EXPECT_TRUE(sparisce(g.server, 10s)) << "the server outlived the script";
    EXPECT_EQ(g.pty.output().find(MENU_BOX), std::string::npos) << "no client after an interrupt";
}

// In a shell with job control, as a player runs it, Ctrl-Z in the client
// reaches the client alone: it ends the game as the clients do on that key,
// and the script cleans up and ends instead of being stopped with the server
// still running until fg.
TEST(PlayInTerminal, CtrlZInTheClientEndsTheGameAndNeverLeavesTheScriptStopped) {
    Cartella var;
    testsupport::PtyProcess shell({"/usr/bin/env", "PS1=pronto$ ", "/bin/bash", "--norc", "--noprofile", "-i"});
    ASSERT_TRUE(shell.wait_for("pronto$ ", 10s)) << shell.output();
    std::size_t pos = shell.mark();
    ASSERT_TRUE(shell.line(std::string("/bin/bash ") + PLAY_SCRIPT + " --var " + var.path + " " + BIN_DIR + " 0"));
    ASSERT_TRUE(shell.expect("Premere Invio per aprire il client...", 20s, pos)) << shell.since(pos);
    const std::string out = shell.output();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(Server avviato \(pid (\d+)\))"))) << out;
    const pid_t server = std::stoi(m[1]);
    ASSERT_TRUE(shell.line(""));
    ASSERT_TRUE(shell.expect(MENU_BOX, 20s, pos)) << shell.since(pos);
    ASSERT_TRUE(shell.type("\x1a"));
    EXPECT_TRUE(shell.expect(USCITA_FORZATA, 10s, pos)) << shell.since(pos);
    // The script ends by itself, with the server it started, and the shell is back.
    EXPECT_TRUE(sparisce(server, 15s)) << "the server outlived the client" << shell.since(pos);
    // The marker is computed by the shell, so the echo of the typed line never
    // matches it: what jobs prints is in the output before the marker is.
    EXPECT_TRUE(shell.line("jobs; echo finito-il-gioco-$((40 + 2))"));
    EXPECT_TRUE(shell.expect("finito-il-gioco-42\n", 10s, pos)) << shell.since(pos);
    EXPECT_EQ(shell.output().find("Stopped"), std::string::npos) << shell.output();
    if (vivo(server)) kill(server, SIGKILL);
    shell.line("exit");
    shell.wait_exit(10s);
}

}  // namespace
