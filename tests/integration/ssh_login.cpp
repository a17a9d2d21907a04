// Playing over SSH: a real sshd on a loopback port with the shipped fragment
// and launcher (installed by tools/ssh/setup.sh), the real game server, and the
// real ssh client in a pseudo-terminal. The login plays; another command, a
// subsystem, a session without a terminal, the client's variables, a second
// session and every kind of forwarding get nothing else; a dropped
// connection leaves nothing running.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <thread>
#include <tuple>

#include "protocol_client.h"
#include "pty_driver.h"
#include "server_process.h"
#include "ssh_host.h"

namespace {

using namespace std::chrono_literals;
using sshtest::SshHost;
using testsupport::ProtocolClient;
using testsupport::PtyProcess;

#define SKIP_UNLESS_SSH_CAN_RUN()                      \
    do {                                               \
        const std::string why = sshtest::cannot_run(); \
        if (!why.empty()) GTEST_SKIP() << why;         \
    } while (0)

// The two front ends a host can offer: the full-screen one (single keys, a
// screen updated in place) and the classic line-by-line one.
enum class Frontend { Tesoro, Client };

std::string program_of(Frontend ui) {
#ifdef TESORO_BIN
    if (ui == Frontend::Tesoro) return TESORO_BIN;
#endif
    (void)ui;
    return CLIENT_BIN;
}

// The front end the login offers in the tests that are about SSH rather than
// the game: the full-screen one when it is built.
Frontend default_frontend() {
#ifdef TESORO_BIN
    return Frontend::Tesoro;
#else
    return Frontend::Client;
#endif
}

// A player at the other end of an ssh client in a pseudo-terminal; pos follows
// the screen so that each expectation looks only at what came after the last.
// The full-screen front end redraws only what changes, so positions are read
// from the server (through another player) rather than from its screen.
struct SshPlayer {
    Frontend ui;
    PtyProcess pty;
    std::size_t pos = 0;

    SshPlayer(Frontend f, const std::vector<std::string>& argv)
        : ui(f), pty(argv, testsupport::PtyOptions{40, 120, {"TERM=xterm"}}) {}

    bool expect(const std::string& text, std::chrono::milliseconds deadline = 20s) {
        return pty.expect(text, deadline, pos);
    }
    std::string shown() const { return pty.since(pos); }
    // Text and Enter (a field, or a whole line for the classic client).
    void enter(const std::string& text) { ASSERT_TRUE(pty.type(text + "\r")); }
    // A menu or game key: alone for tesoro, a line for the classic client.
    void key(char k) {
        if (ui == Frontend::Tesoro) {
            ASSERT_TRUE(pty.type(std::string(1, k)));
        } else {
            enter(std::string(1, k));
        }
    }

    void menu() { ASSERT_TRUE(expect("C) Exit")) << shown(); }
    void credentials(const std::string& nick, const std::string& pwd) {
        // Without the blank after the colon: a full-screen redraw may move the
        // cursor over it instead of writing it.
        ASSERT_TRUE(expect("Nickname :")) << shown();
        enter(nick);
        ASSERT_TRUE(expect("Password :")) << shown();
        enter(pwd);
    }
    void register_account(const std::string& nick, const std::string& pwd) {
        menu();
        key('a');
        credentials(nick, pwd);
        ASSERT_TRUE(expect("Registrazione avvenuta con Successo")) << shown();
        if (ui == Frontend::Client) {
            ASSERT_TRUE(expect("Premere Invio Per Continuare...")) << shown();
            enter("");
        }
    }
    // Logs in and waits for the first map.
    void login(const std::string& nick, const std::string& pwd) {
        if (ui == Frontend::Client) menu();
        key('b');
        credentials(nick, pwd);
        if (ui == Frontend::Client) {
            ASSERT_TRUE(expect("Adesso puoi iniziare a giocare!")) << shown();
        }
        ASSERT_TRUE(expect("Ti trovi in Posizione [")) << shown();
    }
    // Leaves the match and then the menu; the ssh client's exit status.
    int quit() {
        key('c');
        if (ui == Frontend::Client) {
            EXPECT_TRUE(expect("Premere Invio Per Continuare...")) << shown();
            enter("");
            menu();
        } else {
            EXPECT_TRUE(expect("Stai per uscire dal gioco")) << shown();
        }
        key('c');
        return pty.wait_exit(20s);
    }
};

// Where a player is, read from the users-info text another player gets;
// {-1, -1} until it is listed or the deadline passes. With want, waits
// until the player is there.
std::array<int, 2> position_of(ProtocolClient& watching, const std::string& nick, std::array<int, 2> want = {-2, -2},
                               std::chrono::milliseconds deadline = 15s) {
    const std::string label = "\033[1;34mGiocatore : \033[0m" + nick + "\033[1;34m Coordinate : \033[0m[";
    const auto end = std::chrono::steady_clock::now() + deadline;
    std::array<int, 2> seen{-1, -1};
    for (;;) {
        const std::string info = watching.users_info();
        const std::size_t at = info.find(label);
        if (at != std::string::npos &&
            std::sscanf(info.c_str() + at + label.size(), "%d][%d]", &seen[0], &seen[1]) == 2 &&
            (want[0] == -2 || seen == want))
            return seen;
        if (std::chrono::steady_clock::now() >= end) return seen;
        std::this_thread::sleep_for(100ms);
    }
}

// A key whose target cell is free on the map the server logged and not taken
// by the player at other, and that cell.
std::pair<char, std::array<int, 2>> free_step(const testsupport::ServerProcess& game, std::array<int, 2> from,
                                              std::array<int, 2> other) {
    EXPECT_TRUE(game.wait_for_log("Nuova mappa generata", 5s));
    const auto map = testsupport::last_map_dump(game.log());
    EXPECT_TRUE(map.ok);
    const struct {
        char key;
        int dr, dc;
    } steps[] = {{'d', 0, 1}, {'s', 1, 0}, {'a', 0, -1}, {'w', -1, 0}};
    for (const auto& s : steps) {
        const std::array<int, 2> to{from[0] + s.dr, from[1] + s.dc};
        if (to[0] >= 0 && to[0] < 20 && to[1] >= 0 && to[1] < 20 && map.cells[to[0]][to[1]] == ' ' && to != other)
            return {s.key, to};
    }
    return {0, {-1, -1}};
}

int connections(const testsupport::ServerProcess& game) {
    return testsupport::count_of(game.log(), "Nuova Connessione Da :");
}

// Logs in over SSH without a password, registers, logs in and makes a move
// that the server records (another player sees it), then leaves.
void register_log_in_and_move(Frontend ui) {
    SshHost host({program_of(ui), ""});
    ProtocolClient observer(host.game().port());
    ASSERT_EQ(observer.registra("osserva", "pw"), 'y');
    ProtocolClient watching(host.game().port());
    ASSERT_EQ(watching.login("osserva", "pw"), 'y');
    const auto seat = watching.read_pos();
    ASSERT_TRUE(seat.ok);

    SshPlayer p(ui, host.ssh({"-tt", "-o", "BatchMode=yes"}));
    ASSERT_NO_FATAL_FAILURE(p.register_account("sshanna", "pw"));
    ASSERT_NO_FATAL_FAILURE(p.login("sshanna", "pw"));
    EXPECT_TRUE(host.wait_for_sshd_log("Accepted none for " + host.account() + " from 127.0.0.1", 5s))
        << host.sshd_log();
    const auto spawn = position_of(watching, "sshanna");
    ASSERT_GE(spawn[0], 0) << p.pty.output();

    const auto [key, to] = free_step(host.game(), spawn, {seat.r, seat.c});
    ASSERT_NE(key, 0) << "no free cell next to the spawn";
    p.key(key);
    EXPECT_EQ(position_of(watching, "sshanna", to), to) << p.shown();

    EXPECT_EQ(p.quit(), 0) << p.shown();
}

TEST(SshLogin, NoPasswordThenRegisterLogInAndMoveWithTesoro) {
    SKIP_UNLESS_SSH_CAN_RUN();
#ifndef TESORO_BIN
    GTEST_SKIP() << "tesoro is not built";
#endif
    register_log_in_and_move(Frontend::Tesoro);
}

TEST(SshLogin, NoPasswordThenRegisterLogInAndMoveWithTheClassicClient) {
    SKIP_UNLESS_SSH_CAN_RUN();
    register_log_in_and_move(Frontend::Client);
}

// Whatever the client asks to run, with a terminal it gets the game; without
// one nothing runs (not even the game) and the launcher says why (the ssh
// client shows no error text of a subsystem).
TEST(SshLogin, AnotherCommandOrSubsystemRunsOnlyTheGame) {
    SKIP_UNLESS_SSH_CAN_RUN();
    SshHost host({program_of(default_frontend()), ""});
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
        SshPlayer p(default_frontend(), host.ssh(options, c.command));
        if (c.terminal) {
            ASSERT_NO_FATAL_FAILURE(p.menu());
            EXPECT_TRUE(host.game().wait_for_log("Nuova Connessione Da :", 5s, before + 1));
            p.key('c');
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
    SshHost host({program_of(default_frontend()), ""});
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

// The lines of text, without the carriage returns a terminal adds.
std::set<std::string> lines_of(const std::string& text) {
    std::set<std::string> out;
    std::string line;
    for (char ch : text) {
        if (ch == '\r') continue;
        if (ch == '\n') {
            out.insert(line);
            line.clear();
        } else {
            line += ch;
        }
    }
    if (!line.empty()) out.insert(line);
    return out;
}

// Through a real sshd, the program the login runs gets the launcher's
// arguments and environment, whatever command and variables the client sends.
TEST(SshLogin, TheGameGetsOnlyTheLaunchersArgumentsAndEnvironment) {
    SKIP_UNLESS_SSH_CAN_RUN();
    sshtest::TempDir dir;
    const std::string probe = dir.path + "/probe";
    {
        std::ofstream out(probe);
        out << "#!/bin/sh\n"
               "for a in \"$@\"; do printf 'arg:%s\\n' \"$a\"; done\n"
               "tr '\\0' '\\n' </proc/$$/environ | sed 's/^/env:/'\n"
               "echo probe-done\n";
    }
    chmod(probe.c_str(), 0755);
    SshHost host({probe, ""});
    PtyProcess p(host.ssh({"-tt", "-o", "BatchMode=yes", "-o",
                           // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one argument, split to fit
                           "SetEnv=NO_COLOR=yes LD_PRELOAD=/tmp/x.so BASH_ENV=/tmp/rc LANG=fr_FR.UTF-8 "
                           "PATH=/tmp SSH_ORIGINAL_COMMAND=id"},
                          {"/bin/sh", "-c", "id"}),
                 testsupport::PtyOptions{24, 80, {"TERM=xterm-256color"}});
    ASSERT_TRUE(p.wait_for("probe-done", 20s)) << p.output();
    EXPECT_EQ(p.wait_exit(20s), 0);
    std::set<std::string> got;
    for (const auto& line : lines_of(p.output()))
        if (line.rfind("arg:", 0) == 0 || line.rfind("env:", 0) == 0) got.insert(line);
    const std::set<std::string> expected{"arg:127.0.0.1",    "arg:" + std::to_string(host.game().port()),
                                         "env:HOME=/",       "env:PATH=/usr/bin:/bin",
                                         "env:LANG=C.UTF-8", "env:TERM=xterm-256color",
                                         "env:NO_COLOR=1"};
    EXPECT_EQ(got, expected) << p.output();
    EXPECT_EQ(p.output().find("uid="), std::string::npos);
}

// With --real-address, and the server trusting its loopback, the server
// counts and logs the player by the SSH client's own address (127.0.0.2
// here), not by tesoro's; its watch feed too.
TEST(SshLogin, TheServerSeesThePlayersOwnAddress) {
    SKIP_UNLESS_SSH_CAN_RUN();
#ifndef TESORO_BIN
    GTEST_SKIP() << "tesoro is not built";
#else
    SshHost host({TESORO_BIN, "", {"TESORO_PROXY_FIDATI=127.0.0.1,::1"}, true});
    SshPlayer p(Frontend::Tesoro, host.ssh({"-tt", "-o", "BatchMode=yes", "-b", "127.0.0.2"}));
    ASSERT_NO_FATAL_FAILURE(p.register_account("sshbruno", "pw"));
    ASSERT_NO_FATAL_FAILURE(p.login("sshbruno", "pw"));
    EXPECT_TRUE(host.wait_for_sshd_log("Accepted none for " + host.account() + " from 127.0.0.2", 5s))
        << host.sshd_log();
    const std::string log = host.game().log();
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(Nuova Connessione Da : \(127\.0\.0\.2,\d+\))"))) << log;
    EXPECT_EQ(testsupport::count_of(log, "(127.0.0.1,"), 0) << log;
    EXPECT_EQ(testsupport::count_of(log, "Intestazione PROXY rifiutata"), 0) << log;
    EXPECT_EQ(p.quit(), 0) << p.shown();
#endif
}

// Logs nick in on a fresh connection, retrying while the server still counts
// it online; the last answer.
char login_within(int port, const std::string& nick, const std::string& pwd, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        ProtocolClient c(port);
        const char answer = c.login(nick, pwd);
        if (answer == 'y' || std::chrono::steady_clock::now() >= end) return answer;
        std::this_thread::sleep_for(200ms);
    }
}

// A player whose SSH connection drops in the middle of a match (the ssh
// client killed, as when a laptop lid closes on a dead network) leaves no
// game running on the host and frees the nickname: sshd hangs up the game's
// terminal and the game ends.
TEST(SshLogin, DroppedConnectionFreesTheNickname) {
    SKIP_UNLESS_SSH_CAN_RUN();
    SshHost host({program_of(default_frontend()), ""});
    ProtocolClient account(host.game().port());
    ASSERT_EQ(account.registra("sshbea", "pw"), 'y');
    SshPlayer p(default_frontend(), host.ssh({"-tt", "-o", "BatchMode=yes"}));
    ASSERT_NO_FATAL_FAILURE(p.login("sshbea", "pw"));
    {
        ProtocolClient twin(host.game().port());
        EXPECT_NE(twin.login("sshbea", "pw"), 'y') << "logged in twice";
    }
    p.pty.signal(SIGKILL);
    EXPECT_EQ(p.pty.wait_exit(10s), 128 + SIGKILL);
    EXPECT_EQ(login_within(host.game().port(), "sshbea", "pw", 15s), 'y') << host.game().log();
    const passwd* pw = getpwnam(host.account().c_str());
    ASSERT_NE(pw, nullptr);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!sshtest::processes_of(pw->pw_uid).empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(sshtest::processes_of(pw->pw_uid).empty()) << "a game still runs as the account";
}

// A door player whose SSH session dies in a match keeps its place: the hang-up
// ends the game without the leave, the server holds the record, and a new
// login over SSH within the grace time puts the player back on its cell.
TEST(SshLogin, ADroppedSessionTakesItsPlaceBackOnANewLogin) {
    SKIP_UNLESS_SSH_CAN_RUN();
    SshHost host({program_of(Frontend::Tesoro), "", {"TESORO_GRACE_S=60"}});
    ProtocolClient account(host.game().port());
    ASSERT_EQ(account.registra("sshcarlo", "pw"), 'y');
    ProtocolClient observer(host.game().port());
    ASSERT_EQ(observer.registra("osserva", "pw"), 'y');
    ProtocolClient watching(host.game().port());
    ASSERT_EQ(watching.login("osserva", "pw"), 'y');
    const auto seat = watching.read_pos();
    ASSERT_TRUE(seat.ok);
    std::array<int, 2> to{};
    {
        SshPlayer p(Frontend::Tesoro, host.ssh({"-tt", "-o", "BatchMode=yes"}));
        ASSERT_NO_FATAL_FAILURE(p.login("sshcarlo", "pw"));
        const auto spawn = position_of(watching, "sshcarlo");
        ASSERT_GE(spawn[0], 0) << p.shown();
        char key = 0;
        std::tie(key, to) = free_step(host.game(), spawn, {seat.r, seat.c});
        ASSERT_NE(key, 0) << "no free cell next to the spawn";
        p.key(key);
        ASSERT_EQ(position_of(watching, "sshcarlo", to), to) << p.shown();
        p.pty.signal(SIGKILL);
        EXPECT_EQ(p.pty.wait_exit(10s), 128 + SIGKILL);
    }
    EXPECT_TRUE(host.game().wait_for_log("Utente sshcarlo in attesa di ritorno", 15s)) << host.game().log();
    EXPECT_EQ(host.game().log().find("Utente sshcarlo Disconnesso"), std::string::npos) << host.game().log();
    SshPlayer again(Frontend::Tesoro, host.ssh({"-tt", "-o", "BatchMode=yes"}));
    ASSERT_NO_FATAL_FAILURE(again.login("sshcarlo", "pw"));
    EXPECT_TRUE(host.game().wait_for_log("Utente sshcarlo tornato in partita", 10s)) << host.game().log();
    EXPECT_EQ(position_of(watching, "sshcarlo", to), to) << again.shown();
    EXPECT_EQ(again.quit(), 0) << again.shown();
}

// One game per connection: a second session multiplexed over the same
// connection is refused (the ssh client then opens a connection of its own,
// which gets a game of its own) while the first one plays on.
TEST(SshLogin, OneSessionPerConnection) {
    SKIP_UNLESS_SSH_CAN_RUN();
    SshHost host({program_of(default_frontend()), ""});
    const std::string control = "ControlPath=" + host.prefix() + "/control";
    SshPlayer first(default_frontend(),
                    host.ssh({"-tt", "-o", "BatchMode=yes", "-o", "ControlMaster=yes", "-o", control}));
    ASSERT_NO_FATAL_FAILURE(first.menu());
    SshPlayer second(default_frontend(),
                     host.ssh({"-tt", "-o", "BatchMode=yes", "-o", "ControlMaster=no", "-o", control}));
    EXPECT_TRUE(second.expect("Session open refused by peer")) << second.pty.output();
    ASSERT_NO_FATAL_FAILURE(second.menu());
    EXPECT_EQ(testsupport::count_of(host.sshd_log(), "Accepted none for " + host.account()), 2) << host.sshd_log();
    EXPECT_TRUE(first.pty.running());
    for (SshPlayer* p : {&first, &second}) {
        p->key('c');
        EXPECT_EQ(p->pty.wait_exit(20s), 0) << p->pty.output();
    }
}

// With a shared password the account asks for it: a wrong one is refused,
// the right one gets the game.
TEST(SshLogin, SharedPasswordIsAskedAndChecked) {
    SKIP_UNLESS_SSH_CAN_RUN();
    SshHost host({program_of(default_frontend()), "segreto condiviso"});
    const std::vector<std::string> once{"-tt", "-o", "NumberOfPasswordPrompts=1", "-o",
                                        "PreferredAuthentications=password"};
    {
        SshPlayer p(default_frontend(), host.ssh(once));
        ASSERT_TRUE(p.expect("password: ")) << p.pty.output();
        p.enter("sbagliata");
        EXPECT_TRUE(p.expect("Permission denied")) << p.pty.output();
        EXPECT_EQ(p.pty.wait_exit(20s), 255);
        EXPECT_EQ(p.pty.output().find("C) Exit"), std::string::npos);
    }
    {
        // Without a password prompt (as an account without one would be let in).
        SshPlayer p(default_frontend(), host.ssh({"-tt", "-o", "BatchMode=yes"}));
        EXPECT_TRUE(p.expect("Permission denied")) << p.pty.output();
        EXPECT_EQ(p.pty.wait_exit(20s), 255);
    }
    SshPlayer p(default_frontend(), host.ssh(once));
    ASSERT_TRUE(p.expect("password: ")) << p.pty.output();
    p.enter("segreto condiviso");
    ASSERT_NO_FATAL_FAILURE(p.menu());
    p.key('c');
    EXPECT_EQ(p.pty.wait_exit(20s), 0) << p.pty.output();
    EXPECT_TRUE(host.wait_for_sshd_log("Accepted password for " + host.account(), 5s)) << host.sshd_log();
}

}  // namespace
