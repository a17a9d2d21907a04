// Playing over SSH: a real sshd on a loopback port with the shipped fragment
// and launcher (installed by tools/ssh/setup.sh), the real game server, and the
// real ssh client in a pseudo-terminal. The login plays; another command, a
// subsystem, a session without a terminal and every kind of forwarding do not
// get anything else.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "protocol_client.h"
#include "pty_driver.h"
#include "server_process.h"
#include "ssh_host.h"

namespace {

using namespace std::chrono_literals;
using sshtest::SshHost;
using testsupport::ProtocolClient;
using testsupport::PtyProcess;

#define SKIP_UNLESS_SSH_CAN_RUN()                                  \
    do {                                                           \
        const std::string why = sshtest::cannot_run();             \
        if (!why.empty()) GTEST_SKIP() << why;                     \
    } while (0)

// The game program the SSH login runs.
std::string game_program() { return CLIENT_BIN; }

// A player at the other end of an ssh client in a pseudo-terminal; pos follows
// the screen so that each expectation looks only at what came after the last.
struct SshPlayer {
    PtyProcess pty;
    std::size_t pos = 0;

    explicit SshPlayer(const std::vector<std::string>& argv) : pty(argv) {}

    bool expect(const std::string& text, std::chrono::milliseconds deadline = 20s) {
        return pty.expect(text, deadline, pos);
    }
    std::string shown() const { return pty.since(pos); }
    void enter(const std::string& text) { ASSERT_TRUE(pty.type(text + "\r")); }

    void menu() { ASSERT_TRUE(expect("C) Exit")) << shown(); }
    void credentials(const std::string& nick, const std::string& pwd) {
        ASSERT_TRUE(expect("Nickname : ")) << shown();
        enter(nick);
        ASSERT_TRUE(expect("Password : ")) << shown();
        enter(pwd);
    }
    void register_account(const std::string& nick, const std::string& pwd) {
        menu();
        enter("a");
        credentials(nick, pwd);
        ASSERT_TRUE(expect("Registrazione avvenuta con Successo")) << shown();
        ASSERT_TRUE(expect("Premere Invio Per Continuare...")) << shown();
        enter("");
    }
    // Logs in and returns the position of the first map.
    std::array<int, 2> login(const std::string& nick, const std::string& pwd) {
        menu();
        enter("b");
        credentials(nick, pwd);
        EXPECT_TRUE(expect("Adesso puoi iniziare a giocare!")) << shown();
        return position();
    }
    // Waits for the next map and returns the position it shows.
    std::array<int, 2> position() {
        const std::string label = "Ti trovi in Posizione [";
        if (!expect(label)) {
            ADD_FAILURE() << "no map: " << shown();
            return {-1, -1};
        }
        const std::size_t at = pos;
        if (!expect("]", 5s) || !expect("]", 5s)) return {-1, -1};
        std::array<int, 2> rc{-1, -1};
        std::sscanf(pty.since(at).c_str(), "%d][%d]", &rc[0], &rc[1]);
        return rc;
    }
    std::array<int, 2> move(char key) {
        enter(std::string(1, key));
        return position();
    }
    // Leaves the match and then the menu; the ssh client's exit status.
    int quit() {
        enter("c");
        EXPECT_TRUE(expect("Premere Invio Per Continuare...")) << shown();
        enter("");
        menu();
        enter("c");
        return pty.wait_exit(20s);
    }
};

// A key whose target cell is free on the map the server logged, and that cell.
std::pair<char, std::array<int, 2>> free_step(const testsupport::ServerProcess& game, std::array<int, 2> from) {
    EXPECT_TRUE(game.wait_for_log("Nuova mappa generata", 5s));
    const auto map = testsupport::last_map_dump(game.log());
    EXPECT_TRUE(map.ok);
    const struct { char key; int dr, dc; } steps[] = {{'d', 0, 1}, {'s', 1, 0}, {'a', 0, -1}, {'w', -1, 0}};
    for (const auto& s : steps) {
        const int r = from[0] + s.dr, c = from[1] + s.dc;
        if (r >= 0 && r < 20 && c >= 0 && c < 20 && map.cells[r][c] == ' ') return {s.key, {r, c}};
    }
    return {0, {-1, -1}};
}

int connections(const testsupport::ServerProcess& game) {
    return testsupport::count_of(game.log(), "Nuova Connessione Da :");
}

TEST(SshLogin, NoPasswordThenRegisterLogInAndMove) {
    SKIP_UNLESS_SSH_CAN_RUN();
    SshHost host({game_program(), ""});
    SshPlayer p(host.ssh({"-tt", "-o", "BatchMode=yes"}));
    ASSERT_NO_FATAL_FAILURE(p.register_account("sshanna", "pw"));
    const auto spawn = p.login("sshanna", "pw");
    ASSERT_GE(spawn[0], 0) << p.pty.output();
    EXPECT_TRUE(host.wait_for_sshd_log("Accepted none for " + host.account() + " from 127.0.0.1", 5s))
        << host.sshd_log();

    const auto [key, to] = free_step(host.game(), spawn);
    ASSERT_NE(key, 0) << "no free cell next to the spawn";
    EXPECT_EQ(p.move(key), to);

    // The server holds the new position: another player sees it.
    ProtocolClient observer(host.game().port());
    ASSERT_EQ(observer.registra("osserva", "pw"), 'y');
    ProtocolClient watching(host.game().port());
    ASSERT_EQ(watching.login("osserva", "pw"), 'y');
    ASSERT_TRUE(watching.read_pos().ok);
    EXPECT_NE(watching.users_info().find(testsupport::users_info_line("sshanna", to[0], to[1], '0')),
              std::string::npos);

    EXPECT_EQ(p.quit(), 0) << p.shown();
    EXPECT_TRUE(host.game().wait_for_log("sshanna", 5s));
}

// Whatever the client asks to run, with a terminal it gets the game; without
// one nothing runs (not even the game) and the launcher says why (the ssh
// client shows no error text of a subsystem).
TEST(SshLogin, AnotherCommandOrSubsystemRunsOnlyTheGame) {
    SKIP_UNLESS_SSH_CAN_RUN();
    SshHost host({game_program(), ""});
    const struct {
        std::vector<std::string> options, command;
        bool terminal;
        std::string message;
    } cases[] = {
        {{"-tt"}, {"/bin/sh", "-c", "id"}, true, ""},
        {{"-tt"}, {"id;", "cat", "/etc/passwd"}, true, ""},
        {{"-tt", "-s"}, {"sftp"}, true, ""},
        {{"-T"}, {}, false, "Per giocare serve un terminale"},
        {{"-T"}, {"/bin/sh", "-c", "id"}, false, "Per giocare serve un terminale"},
        {{"-T", "-s"}, {"sftp"}, false, ""},
    };
    for (const auto& c : cases) {
        std::string asked;
        for (const auto& w : c.options) asked += w + " ";
        for (const auto& w : c.command) asked += w + " ";
        SCOPED_TRACE(asked);
        const int before = connections(host.game());
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"-o", "BatchMode=yes"});
        SshPlayer p(host.ssh(options, c.command));
        if (c.terminal) {
            ASSERT_NO_FATAL_FAILURE(p.menu());
            EXPECT_TRUE(host.game().wait_for_log("Nuova Connessione Da :", 5s, before + 1));
            p.enter("c");
            EXPECT_EQ(p.pty.wait_exit(20s), 0) << p.pty.output();
        } else {
            if (!c.message.empty()) {
                EXPECT_TRUE(p.expect(c.message)) << p.pty.output();
            }
            EXPECT_EQ(p.pty.wait_exit(20s), 1) << p.pty.output();
            EXPECT_EQ(connections(host.game()), before);
        }
        const std::string out = p.pty.output();
        EXPECT_EQ(out.find("uid="), std::string::npos) << out;
        EXPECT_EQ(out.find("root:"), std::string::npos) << out;
    }
    EXPECT_EQ(testsupport::count_of(host.sshd_log(), "Starting session: forced-command"), 6) << host.sshd_log();
}

// Connects to 127.0.0.1:port, retrying until the deadline (an ssh client
// opening its local listener); null when nothing listened in time.
std::unique_ptr<ProtocolClient> connect_within(int port, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        try {
            return std::make_unique<ProtocolClient>(port);
        } catch (const std::exception&) {
            std::this_thread::sleep_for(50ms);
        }
    }
    return nullptr;
}

TEST(SshLogin, ForwardingIsRefused) {
    SKIP_UNLESS_SSH_CAN_RUN();
    SshHost host({game_program(), ""});
    const std::string game = "127.0.0.1:" + std::to_string(host.game().port());

    // A local forward: the ssh client listens, but sshd opens nothing, so the
    // game server never sees the connection and no account is made.
    {
        const int before = connections(host.game());
        const int local = sshtest::free_loopback_port();
        ASSERT_NE(local, 0);
        PtyProcess tunnel(host.ssh({"-N", "-o", "BatchMode=yes", "-L", std::to_string(local) + ":" + game}));
        auto through = connect_within(local, 15s);
        ASSERT_NE(through, nullptr) << tunnel.output();
        through->send_raw("aforward:pw\n");
        EXPECT_TRUE(through->wait_closed(10s));
        EXPECT_TRUE(host.wait_for_sshd_log("refused local port forward", 5s)) << host.sshd_log();
        EXPECT_EQ(connections(host.game()), before);
        EXPECT_EQ(host.game().accounts().find("forward"), std::string::npos);
    }
    // A remote forward, a standard-input forward and a forward to a socket
    // file are refused outright.
    const struct {
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {{"-N", "-o", "ExitOnForwardFailure=yes", "-R", "0:" + game}, "remote port forwarding failed"},
        {{"-W", game}, "stdio forwarding failed"},
        {{"-N", "-o", "ExitOnForwardFailure=yes", "-R", host.prefix() + "/remote.sock:" + game},
         "remote port forwarding failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options[c.options.size() - 1]);
        const int before = connections(host.game());
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"-o", "BatchMode=yes"});
        PtyProcess attempt(host.ssh(options));
        EXPECT_TRUE(attempt.wait_for(c.message, 20s)) << attempt.output();
        EXPECT_EQ(attempt.wait_exit(20s), 255) << attempt.output();
        EXPECT_EQ(connections(host.game()), before);
    }
    EXPECT_FALSE(std::filesystem::exists(host.prefix() + "/remote.sock"));
}

// With a shared password the account asks for it: a wrong one is refused,
// the right one gets the game.
TEST(SshLogin, SharedPasswordIsAskedAndChecked) {
    SKIP_UNLESS_SSH_CAN_RUN();
    SshHost host({game_program(), "segreto condiviso"});
    const std::vector<std::string> once{"-tt", "-o", "NumberOfPasswordPrompts=1",
                                        "-o", "PreferredAuthentications=password"};
    {
        SshPlayer p(host.ssh(once));
        ASSERT_TRUE(p.expect("password: ")) << p.pty.output();
        p.enter("sbagliata");
        EXPECT_TRUE(p.expect("Permission denied")) << p.pty.output();
        EXPECT_EQ(p.pty.wait_exit(20s), 255);
        EXPECT_EQ(p.pty.output().find("C) Exit"), std::string::npos);
    }
    {
        // Without a password prompt (as an account without one would be let in).
        SshPlayer p(host.ssh({"-tt", "-o", "BatchMode=yes"}));
        EXPECT_TRUE(p.expect("Permission denied")) << p.pty.output();
        EXPECT_EQ(p.pty.wait_exit(20s), 255);
    }
    SshPlayer p(host.ssh(once));
    ASSERT_TRUE(p.expect("password: ")) << p.pty.output();
    p.enter("segreto condiviso");
    ASSERT_NO_FATAL_FAILURE(p.menu());
    p.enter("c");
    EXPECT_EQ(p.pty.wait_exit(20s), 0) << p.pty.output();
    EXPECT_TRUE(host.wait_for_sshd_log("Accepted password for " + host.account(), 5s)) << host.sshd_log();
}

}  // namespace
