// An ssh client that is frozen (stopped by SIGSTOP, as a laptop put to sleep
// with its network up) while its player is in a match: sshd's client-alive
// probes go unanswered, sshd drops the connection, the game's terminal hangs
// up and the game ends, freeing the nickname.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "protocol_client.h"
#include "pty_driver.h"
#include "ssh_host.h"

namespace {

using namespace std::chrono_literals;

char login_within(int port, const std::string& nick, const std::string& pwd, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        testsupport::ProtocolClient c(port, "127.0.0.9");
        const char answer = c.login(nick, pwd);
        if (answer == 'y' || std::chrono::steady_clock::now() >= end) return answer;
        std::this_thread::sleep_for(1s);
    }
}

}  // namespace

TEST(SlowSshFrozen, AStoppedClientIsDroppedWithinTwoMinutesAndFreesTheNickname) {
    const std::string why = sshtest::cannot_run();
    if (!why.empty()) GTEST_SKIP() << why;
    sshtest::SshHost host({TESORO_BIN, ""});
    {
        testsupport::ProtocolClient account(host.game().port());
        ASSERT_EQ(account.registra("sshfermo", "pw"), 'y');
    }
    testsupport::PtyProcess ssh(host.ssh({"-tt", "-o", "BatchMode=yes"}),
                                testsupport::PtyOptions{40, 120, {"TERM=xterm"}});
    std::size_t pos = 0;
    ASSERT_TRUE(ssh.expect("C) Exit", 20s, pos)) << ssh.output();
    ASSERT_TRUE(ssh.type("b"));
    ASSERT_TRUE(ssh.expect("Nickname :", 20s, pos)) << ssh.output();
    ASSERT_TRUE(ssh.type("sshfermo\r"));
    ASSERT_TRUE(ssh.expect("Password :", 20s, pos)) << ssh.output();
    ASSERT_TRUE(ssh.type("pw\r"));
    ASSERT_TRUE(ssh.expect("Ti trovi in Posizione [", 20s, pos)) << ssh.output();

    ASSERT_EQ(kill(ssh.pid(), SIGSTOP), 0);
    const auto t0 = std::chrono::steady_clock::now();
    const char answer = login_within(host.game().port(), "sshfermo", "pw", 200s);
    const double freed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    RecordProperty("nickname_freed_s", std::to_string(freed));
    kill(ssh.pid(), SIGCONT);
    EXPECT_EQ(answer, 'y') << "after " << freed << " s\n" << host.sshd_log();
    EXPECT_LT(freed, 150) << host.sshd_log();
}
