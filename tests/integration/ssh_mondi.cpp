// One SSH door for every world: a real sshd with the fragment and launcher
// that tools/ssh/setup.sh --mondi installs, two real game servers, and the
// real ssh client in a pseudo-terminal. The login opens on the world list,
// plays in the world picked and goes back to the list; what the client asks
// to run changes nothing; setup.sh refuses a list it should not trust.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "pty_driver.h"
#include "server_process.h"
#include "ssh_host.h"

namespace {

using namespace std::chrono_literals;
using sshtest::SshHost;
using testsupport::PtyProcess;

#define SKIP_UNLESS_SSH_CAN_RUN()                      \
    do {                                               \
        const std::string why = sshtest::cannot_run(); \
        if (!why.empty()) GTEST_SKIP() << why;         \
    } while (0)

#ifdef TESORO_BIN
// The door's world list: the host's own world (alfa) and a second one. The
// door passes each player's address (--real-address), so tesoro opens every
// connection, the picker's feeds too, with a PROXY header: both worlds trust
// their loopback for it.
testsupport::ServerOptions fidata() {
    testsupport::ServerOptions o;
    o.env = {"TESORO_PROXY_FIDATI=127.0.0.1,::1"};
    return o;
}

struct DueMondi {
    testsupport::ServerProcess beta{fidata()};
    SshHost host;
    DueMondi()
        : host({TESORO_BIN,
                "",
                {"TESORO_PROXY_FIDATI=127.0.0.1,::1"},
                true,
                "alfa 127.0.0.1 %PORTA%\nbeta 127.0.0.1 " + std::to_string(beta.port()) + "\n"}) {}
};

TEST(SshMondi, TheLoginOpensOnTheWorldListAndPlaysInTheWorldPicked) {
    SKIP_UNLESS_SSH_CAN_RUN();
    DueMondi m;
    PtyProcess p(m.host.ssh({"-tt", "-o", "BatchMode=yes"}), testsupport::PtyOptions{40, 120, {"TERM=xterm"}});
    ASSERT_TRUE(p.wait_screen("scegli un mondo", 20s)) << p.output();
    ASSERT_TRUE(p.wait_screen("beta", 10s)) << p.output();
    ASSERT_TRUE(p.wait_screen_until(
        [](const testsupport::VirtualScreen& s) { return testsupport::count_of(s.text(), "0 giocatori") == 2; }, 10s))
        << p.screen().text();
    // Both worlds alike: the list's order; down to beta, and in.
    ASSERT_TRUE(p.type("j"));
    ASSERT_TRUE(p.type("\r"));
    ASSERT_TRUE(p.wait_screen("(mondo: beta)", 10s)) << p.screen().text();
    ASSERT_TRUE(p.type("a"));
    ASSERT_TRUE(p.wait_screen("Nickname : _", 10s)) << p.screen().text();
    ASSERT_TRUE(p.type("sshbeta\rpw\r"));
    ASSERT_TRUE(p.wait_screen("Registrazione avvenuta con Successo", 10s)) << p.screen().text();
    EXPECT_NE(testsupport::read_file(m.beta.dir() + "/utenti.txt").find("sshbeta"), std::string::npos);
    EXPECT_EQ(testsupport::read_file(m.host.game().dir() + "/utenti.txt").find("sshbeta"), std::string::npos);
    // Back to the list, and out.
    ASSERT_TRUE(p.type("m"));
    ASSERT_TRUE(p.wait_screen("scegli un mondo", 10s)) << p.screen().text();
    ASSERT_TRUE(p.type("q"));
    EXPECT_EQ(p.wait_exit(20s), 0) << p.output();
}

TEST(SshMondi, WhatTheClientAsksToRunStillOpensTheList) {
    SKIP_UNLESS_SSH_CAN_RUN();
    DueMondi m;
    // A command of the client's own, naming another program and a port.
    PtyProcess p(m.host.ssh({"-tt", "-o", "BatchMode=yes"}, {"/bin/sh", "-c", "id; tesoro 127.0.0.1 1"}),
                 testsupport::PtyOptions{40, 120, {"TERM=xterm"}});
    ASSERT_TRUE(p.wait_screen("scegli un mondo", 20s)) << p.output();
    EXPECT_FALSE(p.screen().contains("uid=")) << p.screen().text();
    ASSERT_TRUE(p.type("q"));
    EXPECT_EQ(p.wait_exit(20s), 0) << p.output();
    // It watched the worlds and played in none.
    EXPECT_EQ(testsupport::count_of(m.host.game().log(), "si e' connesso"), 0);
}
#endif

TEST(SshMondi, SetupRefusesAListItShouldNotTrust) {
    const std::string why = sshtest::no_sshd();
    if (!why.empty()) GTEST_SKIP() << why;
    sshtest::TempDir dir;
    const std::string elenco = dir.path + "/mondi";
    std::ofstream(elenco) << "alfa 127.0.0.1 5000\n";
    struct Caso {
        std::vector<std::string> argomenti;
        int modo;  // the list's mode
        const char* detto;
    };
    const Caso casi[] = {
        {{"--mondi", "mondi"}, 0644, "absolute path"},
        {{"--mondi", dir.path + "/nessuno"}, 0644, "no world list"},
        {{"--mondi", elenco, "--port", "5000"}, 0644, "give one"},
        {{"--mondi", elenco + ";id"}, 0644, "may hold only"},
        {{"--mondi", elenco}, 0666, "writable by root alone"},
        {{"--mondi", elenco}, 0600, "readable by every user"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.detto);
        chmod(elenco.c_str(), static_cast<mode_t>(c.modo));
        std::vector<std::string> args = {"--dry-run", "--prefix", dir.path + "/p", "--program", CLIENT_BIN};
        args.insert(args.end(), c.argomenti.begin(), c.argomenti.end());
        std::string out;
        EXPECT_NE(sshtest::run_setup(args, "", &out), 0) << out;
        EXPECT_NE(out.find(c.detto), std::string::npos) << out;
    }
    chmod(elenco.c_str(), 0644);
    std::string out;
    EXPECT_EQ(sshtest::run_setup({"--dry-run", "--prefix", dir.path + "/p", "--program", CLIENT_BIN, "--mondi", elenco},
                                 "", &out),
              0)
        << out;
    EXPECT_NE(out.find("mondi=" + elenco), std::string::npos) << out;
}

}  // namespace
