// A host that offers the game over SSH, for tests: the real game server, the
// account, launcher and sshd fragment installed by tools/ssh/setup.sh into a
// temporary prefix, and a real sshd on a loopback port with a throwaway host
// key. Every process is ended by its pid and the account is removed when the
// host goes away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "pty_driver.h"
#include "server_process.h"

namespace sshtest {

using namespace std::chrono_literals;

// Why these tests cannot run here ("" when they can): they need root (to make
// an account and run sshd), sshd and the ssh client.
std::string cannot_run();
// Why the set-up script cannot even be tried here ("" when it can): it checks
// for sshd before anything else, a dry run too.
std::string no_sshd();

// Runs argv (no shell) with input on its standard input, its standard output
// and error collected into out; returns the exit status, or -1 after a SIGKILL
// at the deadline.
int run_program(const std::vector<std::string>& argv, const std::string& input, std::string* out,
                std::chrono::milliseconds deadline = 60s);

// tools/ssh/setup.sh with these arguments (and input on its standard input).
int run_setup(const std::vector<std::string>& args, const std::string& input, std::string* out);

// A fresh temporary directory that every user can enter, removed on destruction.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// An account name of this test process, and removal of those that tests whose
// process has gone left behind.
std::string test_account(const std::string& tag = "");
void remove_stale_test_accounts();

// A loopback port that was free a moment ago (0 when none could be found).
int free_loopback_port();

// The pids of the processes now running as uid.
std::vector<pid_t> processes_of(uid_t uid);

struct HostOptions {
    std::string program;                     // the game program the login runs
    std::string shared_password;             // "" for the account without a password
    std::vector<std::string> game_env = {};  // "NAME=value" pairs for the game server
    bool real_address = false;               // setup.sh --real-address
    // A world list's text: the login then opens on it (setup.sh --mondi)
    // instead of playing on game()'s port; "%PORTA%" in it stands for that port.
    std::string mondi = {};
};

class SshHost {
 public:
    explicit SshHost(const HostOptions& options);
    ~SshHost();
    SshHost(const SshHost&) = delete;
    SshHost& operator=(const SshHost&) = delete;

    testsupport::ServerProcess& game() { return game_; }
    const std::string& account() const { return account_; }
    const std::string& prefix() const { return root_.path; }
    int port() const { return port_; }
    pid_t sshd_pid() const { return sshd_pid_; }
    std::string sshd_log() const;
    // Polls sshd's log until it holds needle, or the deadline passes.
    bool wait_for_sshd_log(const std::string& needle, std::chrono::milliseconds deadline) const;

    // The ssh client's command line: no user configuration, no host key check,
    // the client's own options, then the account at this host, then the
    // command asked for (if any).
    std::vector<std::string> ssh(const std::vector<std::string>& options,
                                 const std::vector<std::string>& command = {}) const;

 private:
    bool start_sshd();
    void stop_sshd();
    void write_sshd_config() const;

    testsupport::ServerProcess game_;
    TempDir root_;
    std::string account_;
    int port_ = 0;
    pid_t sshd_pid_ = -1;
    bool installed_ = false;
};

}  // namespace sshtest
