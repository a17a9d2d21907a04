// The pieces of play over SSH without sshd: the launcher that the login is
// forced into (run in a pseudo-terminal, as sshd runs it, with a hostile
// environment and hostile configuration files) and the setup script (dry run,
// option checks, a second run, the shared password, uninstall, and an account
// it did not make).
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <shadow.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "pty_driver.h"
#include "server_process.h"
#include "ssh_host.h"

namespace {

using namespace std::chrono_literals;
using sshtest::TempDir;
using testsupport::PtyProcess;
using testsupport::read_file;

// An existing file is truncated in place and a missing parent directory is not created. The chmod
// runs after the temporary stream has closed the file, so the final mode is exactly the one asked
// for, whatever the umask is.
void write_file(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

// The launcher as setup.sh installs it, reading its configuration from conf.
std::string install_launcher(const std::string& dir, const std::string& conf) {
    // The test runs the real script with one line changed. The searched text includes the newline,
    // so it matches only when nothing follows the path on that line. If the script words it
    // differently, the expectation fails here instead of the copy quietly reading the host's
    // /etc/tesoro/ssh.conf.
    std::string text = read_file(std::string(SSH_TOOLS_DIR) + "/tesoro-ssh");
    const std::string line = "CONF=/etc/tesoro/ssh.conf\n";
    const std::size_t at = text.find(line);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) text.replace(at, line.size(), "CONF=" + conf + "\n");
    std::string path = dir + "/tesoro-ssh";
    write_file(path, text, 0755);
    return path;
}

// A game program that only records how it was started: its arguments and the
// environment it was given, one per line.
std::string install_probe(const std::string& dir) {
    // The output path is written into the script because the environment is the thing under test
    // and cannot carry it. /proc/$$/environ holds the environment as it was at exec, separated by
    // NUL bytes, so variables the shell sets for itself afterwards do not appear. The whole group
    // shares one redirection, so each start replaces the previous record.
    std::string path = dir + "/probe";
    write_file(path,
               "#!/bin/sh\n"
               "{ for a in \"$@\"; do printf 'arg:%s\\n' \"$a\"; done\n"
               "  tr '\\0' '\\n' </proc/$$/environ | sed 's/^/env:/'; } >" +
                   dir + "/started\n",
               0755);
    return path;
}

// What one run of the launcher left behind: its exit status, the text it showed on the terminal
// and the probe's record.
struct Launch {
    int status;
    std::string output;
    std::string started;  // what the probe recorded; "" when it never ran
};

// Runs the launcher in a pseudo-terminal the way sshd does (the login shell
// called with -c and the forced command), with these variables added.
Launch launch(const std::string& dir, const std::string& launcher, const std::vector<std::string>& env) {
    // env takes the leading NAME=value words as variables and executes the rest, for example
    // "/usr/bin/env TERM=xterm DIR/tesoro-ssh -c DIR/tesoro-ssh". Both programs are given by path,
    // so a hostile PATH among the variables cannot change which ones are run.
    std::vector<std::string> argv{"/usr/bin/env"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), {launcher, "-c", launcher});
    PtyProcess pty(argv);
    const int status = pty.wait_exit(15s);
    pty.wait_for("\n", 200ms);  // the reader may still be collecting the last line
    // The record is read only after the exit, when the probe has finished writing it. A record
    // from an earlier launch in the same directory would be read again, so tests that launch
    // repeatedly remove it first or check that it never appears.
    return {status, pty.output(), read_file(dir + "/started")};
}

// Splits text into a set, so order and repetitions are lost. For "a\nb\n" the start moves 0, 2, 4
// and stops at the size, giving {"a", "b"} with no empty entry for the final newline. A last line
// without a newline is still taken, because its end becomes the size of the text.
std::set<std::string> lines_of(const std::string& text) {
    std::set<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.insert(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Two kinds of evidence are used: the marker file "pwned", which the impostors create if one is
// run, and the probe's full record of arguments and environment.
TEST(SshLauncher, NothingTheClientSendsChoosesWhatRunsOrItsEnvironment) {
    TempDir dir;
    const std::string probe = install_probe(dir.path);
    const std::string conf = dir.path + "/ssh.conf";
    write_file(conf, "program=" + probe + "\nport=5123\n");
    const std::string launcher = install_launcher(dir.path, conf);
    // A directory of impostors for the commands a script might look up in PATH.
    const std::string evil = dir.path + "/evil";
    std::filesystem::create_directory(evil);
    for (const char* name : {"env", "sh", "cat", "test", "["})
        write_file(evil + "/" + name, "#!/bin/sh\ntouch " + dir.path + "/pwned\n", 0755);
    write_file(dir.path + "/rc", "touch " + dir.path + "/pwned\n");

    // SSH_ORIGINAL_COMMAND is where sshd leaves the command the client asked for when another is
    // forced. ENV and BASH_ENV name files some shells read at startup, and IFS=/ would split
    // unquoted paths at their slashes. TERM is the one ordinary value in the list.
    const Launch run = launch(dir.path, launcher,
                              {"SSH_ORIGINAL_COMMAND=/bin/sh -c 'touch " + dir.path + "/pwned'", "PATH=" + evil,
                               "ENV=" + dir.path + "/rc", "BASH_ENV=" + dir.path + "/rc", "TERMINFO=" + evil,
                               "LD_LIBRARY_PATH=" + evil, "HOME=" + evil, "LANG=xx_XX", "TERM=xterm-256color", "IFS=/",
                               "NO_COLOR=please"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/pwned"));
    // The whole set is compared, so an extra variable fails the test just as a missing one does.
    // TERM passes through as given, NO_COLOR=please is reduced to 1, HOME, PATH and LANG get fixed
    // values, and the rest must vanish. The port 5123 comes from the configuration.
    const std::set<std::string> expected{"arg:127.0.0.1",          "arg:5123",         "env:HOME=/",
                                         "env:PATH=/usr/bin:/bin", "env:LANG=C.UTF-8", "env:TERM=xterm-256color",
                                         "env:NO_COLOR=1"};
    EXPECT_EQ(lines_of(run.started), expected) << run.started;
}

// The SSH client's address reaches the game only when the configuration
// asks for it and SSH_CONNECTION is four well-formed fields.
TEST(SshLauncher, OnlyAWellFormedSshConnectionReachesTheGame) {
    TempDir dir;
    const std::string probe = install_probe(dir.path);
    const std::string conf = dir.path + "/ssh.conf";
    const std::string launcher = install_launcher(dir.path, conf);
    // The fields are client address, client port, server address and server port, separated by
    // exactly one space. Ports run from 1 to 65535 without a leading zero, and the third case uses
    // both limits. The entries with "$(touch_x)" and "*" would be expanded if the script ever
    // evaluated the value or left it unquoted.
    const struct {
        bool chiesto;  // indirizzo=si in the configuration
        std::string connessione;
        bool passato;
    } cases[] = {
        {true, "203.0.113.9 50000 192.0.2.1 22", true},
        {true, "2001:db8::1 50000 2001:db8::2 22", true},
        {true, "::ffff:203.0.113.9 1 ::ffff:192.0.2.1 65535", true},
        {false, "203.0.113.9 50000 192.0.2.1 22", false},
        {true, "", false},
        {true, "203.0.113.9 50000 192.0.2.1", false},
        {true, "203.0.113.9 50000 192.0.2.1 22 7", false},
        {true, "203.0.113.9  50000 192.0.2.1 22", false},
        {true, " 203.0.113.9 50000 192.0.2.1 22", false},
        {true, "203.0.113.9\t50000 192.0.2.1 22", false},
        {true, "203.0.113.9 0 192.0.2.1 22", false},
        {true, "203.0.113.9 050000 192.0.2.1 22", false},
        {true, "203.0.113.9 70000 192.0.2.1 22", false},
        {true, "203.0.113.9 -1 192.0.2.1 22", false},
        {true, "$(touch_x) 1 192.0.2.1 22", false},
        {true, "* 1 * 22", false},
        {true, "host.example 1 192.0.2.1 22", false},
        {true, std::string(46, '1') + " 1 192.0.2.1 22", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connessione + (c.chiesto ? " (asked)" : ""));
        write_file(conf, "program=" + probe + "\nport=5123\n" + (c.chiesto ? "indirizzo=si\n" : ""));
        // Without this, a launch that started nothing would be judged by the record of the case
        // before it.
        std::filesystem::remove(dir.path + "/started");
        const Launch run = launch(dir.path, launcher, {"SSH_CONNECTION=" + c.connessione, "TERM=xterm"});
        // A malformed value is dropped, but it does not stop the game from starting.
        EXPECT_EQ(run.status, 0) << run.output;
        const std::set<std::string> started = lines_of(run.started);
        // The first check wants the complete value, unaltered; the second looks for the name
        // alone. Both are needed: if five fields were cut down to four and passed on, the exact
        // line would be absent as expected, and only the second check would notice.
        EXPECT_EQ(started.count("env:TESORO_CLIENTE_SSH=" + c.connessione), c.passato ? 1u : 0u) << run.started;
        EXPECT_EQ(run.started.find("TESORO_CLIENTE_SSH=") != std::string::npos, c.passato) << run.started;
    }
}

// The terminal name reaches the game only when it is an ordinary name.
TEST(SshLauncher, OddTerminalNamesBecomeVt100) {
    TempDir dir;
    const std::string probe = install_probe(dir.path);
    const std::string conf = dir.path + "/ssh.conf";
    write_file(conf, "program=" + probe + "\nport=5123\n");
    const std::string launcher = install_launcher(dir.path, conf);
    // A terminal name is used to build a file name in the terminfo database, hence the cases with
    // slashes and a leading dot. The others cover the empty name, a space, an escape sequence and
    // a name of 65 characters.
    const struct {
        std::string term, seen;
    } cases[] = {
        {"xterm", "xterm"},
        {"screen.xterm-256color", "screen.xterm-256color"},
        {"", "vt100"},
        {"../../tmp/x", "vt100"},
        {"/usr/share/terminfo/x/xterm", "vt100"},
        {"xterm 256", "vt100"},
        {"xterm\x1b[2J", "vt100"},
        {".hidden", "vt100"},
        {std::string(65, 'x'), "vt100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        std::filesystem::remove(dir.path + "/started");
        const Launch run = launch(dir.path, launcher, {"TERM=" + c.term});
        // An odd name is replaced, not refused: the game still starts.
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(lines_of(run.started).count("env:TERM=" + c.seen), 1u) << run.started;
    }
}

// A configuration file that is missing or holds anything but a port number
// and an absolute path to a program starts nothing.
TEST(SshLauncher, BadConfigurationStartsNothing) {
    TempDir dir;
    const std::string probe = install_probe(dir.path);
    const std::string conf = dir.path + "/ssh.conf";
    const std::string launcher = install_launcher(dir.path, conf);
    const std::string program = "program=" + probe + "\n";
    // Each case spoils one setting and keeps the other valid where it is present, so the message
    // shows which check refused it. 65536 is one above the highest port, and the twenty-digit
    // number does not fit in 64 bits, so it must be refused without relying on integer arithmetic.
    // The "touch" cases would leave the marker if the file were run as shell code. Among the
    // programs, a directory has execute permission but is no program, and ssh.conf exists but is
    // written with mode 0644.
    const struct {
        std::string text, message;
    } cases[] = {
        {"", "Gioco non configurato"},  // no file at all
        {program, "Porta del gioco non valida"},
        {program + "port=\n", "Porta del gioco non valida"},
        {program + "port=abc\n", "Porta del gioco non valida"},
        {program + "port=0\n", "Porta del gioco non valida"},
        {program + "port=05000\n", "Porta del gioco non valida"},
        {program + "port=65536\n", "Porta del gioco non valida"},
        {program + "port=99999999999999999999\n", "Porta del gioco non valida"},
        {program + "port=5000; touch " + dir.path + "/pwned\n", "Porta del gioco non valida"},
        {program + "port=$(touch " + dir.path + "/pwned)\n", "Porta del gioco non valida"},
        {program + "port=-1\n", "Porta del gioco non valida"},
        {"port=5000\n", "Programma del gioco non valido"},
        {"program=probe\nport=5000\n", "Programma del gioco non valido"},
        {"program=" + dir.path + "/missing\nport=5000\n", "Programma del gioco non valido"},
        {"program=" + dir.path + "\nport=5000\n", "Programma del gioco non valido"},
        {"program=" + dir.path + "/ssh.conf\nport=5000\n", "Programma del gioco non valido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Removing the file first makes the empty case a missing file and not the previous case's
        // text.
        std::filesystem::remove(conf);
        if (!c.text.empty()) write_file(conf, c.text);
        const Launch run = launch(dir.path, launcher, {});
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(run.started, "");
        EXPECT_FALSE(std::filesystem::exists(dir.path + "/pwned"));
    }
    // The last line counts even without its newline.
    write_file(conf, program + "port=5000");
    // Every case above found no record, so the one read here can only come from this launch.
    const Launch run = launch(dir.path, launcher, {});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(lines_of(run.started).count("arg:5000"), 1u) << run.started;
}

// The configuration is valid, the same that starts the probe in a pseudo-terminal in the tests
// above. The launcher is called directly here instead of through launch(), so the missing terminal
// is what makes the difference.
TEST(SshLauncher, WithoutATerminalNothingStarts) {
    TempDir dir;
    const std::string probe = install_probe(dir.path);
    const std::string conf = dir.path + "/ssh.conf";
    write_file(conf, "program=" + probe + "\nport=5123\n");
    const std::string launcher = install_launcher(dir.path, conf);
    std::string out;
    EXPECT_EQ(sshtest::run_program({launcher, "-c", launcher}, "", &out), 1);
    EXPECT_NE(out.find("Per giocare serve un terminale"), std::string::npos) << out;
    EXPECT_EQ(read_file(dir.path + "/started"), "");
}

// Directories are listed as well as files, so comparing with an empty list also proves that no
// directory was created. A directory that does not exist gives an empty list through the error
// code instead of throwing. The order is the one the file system returns.
std::vector<std::string> files_under(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec)) out.push_back(e.path());
    return out;
}

TEST(SshSetup, DryRunAndRefusedOptionsChangeNothing) {
    const std::string why = sshtest::no_sshd();
    if (!why.empty()) GTEST_SKIP() << why;
    TempDir root;
    const std::string account = sshtest::test_account("dry");
    const std::vector<std::string> good{"--prefix", root.path, "--user",    account,
                                        "--port",   "5555",    "--program", CLIENT_BIN};
    // Every run in this test carries --dry-run. The refused cases below start from this list too,
    // so even an option wrongly accepted should not touch the host.
    std::vector<std::string> dry = good;
    dry.push_back("--dry-run");
    std::string out;
    EXPECT_EQ(sshtest::run_setup(dry, "", &out), 0) << out;
    // The plan must name each step it would have taken, with the prefix applied both to the files'
    // locations and to the path inside ForceCommand.
    for (const std::string& said :
         {std::string("useradd"), root.path + "/etc/ssh/sshd_config.d/" + account + ".conf",
          "ForceCommand " + root.path + "/usr/local/lib/tesoro/tesoro-ssh", std::string("passwd --quiet --delete"),
          std::string("sshd -t"), std::string("nothing was changed")})
        EXPECT_NE(out.find(said), std::string::npos) << said << "\n" << out;
    EXPECT_EQ(files_under(root.path), std::vector<std::string>{});
    EXPECT_EQ(getpwnam(account.c_str()), nullptr);

    // Without a prefix the dry run names the system's paths and still changes nothing.
    const auto drop_ins = files_under("/etc/ssh/sshd_config.d");
    // With no --prefix the paths are the host's own, so its real drop-in directory is compared
    // before and after. Port 5000 appears because no --port is given, and the program line names
    // the installed path, not the build's.
    EXPECT_EQ(sshtest::run_setup({"--dry-run", "--user", account, "--program", CLIENT_BIN}, "", &out), 0) << out;
    for (const std::string& said :
         {"/etc/ssh/sshd_config.d/" + account + ".conf", std::string("ForceCommand /usr/local/lib/tesoro/tesoro-ssh\n"),
          std::string("program=/usr/local/lib/tesoro/client\n"), std::string("port=5000\n")})
        EXPECT_NE(out.find(said), std::string::npos) << said << "\n" << out;
    EXPECT_EQ(files_under("/etc/ssh/sshd_config.d"), drop_ins);
    EXPECT_EQ(getpwnam(account.c_str()), nullptr);

    // These programs live in their own directory because the prefix must stay empty for the checks
    // in the loop. Both are executable, so their names are the only reason to refuse them.
    TempDir programs;
    for (const char* name : {"tesoro-ssh", "te soro"}) write_file(programs.path + "/" + name, "#!/bin/sh\n", 0755);
    // The arguments are appended to the valid dry-run list, so the later of two values has to
    // count: "--port 5555 ... --port 0" must be refused for the 0. The bare "--port" works as a
    // case because it ends up last, with nothing after it to take as its value.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } refused[] = {
        {{"--port", "0"}, "port"},
        {{"--port", "65536"}, "port"},
        {{"--port", "50a"}, "port"},
        {{"--port", "-1"}, "port"},
        {{"--user", "Tesoro"}, "account name"},
        {{"--user", "1tesoro"}, "account name"},
        {{"--user", "te soro"}, "account name"},
        {{"--user", "te;soro"}, "account name"},
        {{"--user", std::string(32, 't')}, "account name"},
        {{"--prefix", "relative/dir"}, "prefix"},
        {{"--prefix", root.path + "/a b"}, "prefix"},
        {{"--prefix", root.path + "/a|b"}, "prefix"},
        {{"--program", root.path + "/missing"}, "no game program"},
        {{"--program", programs.path + "/tesoro-ssh"}, "launcher's name"},
        {{"--program", programs.path + "/te soro"}, "file name"},
        {{"--bogus"}, "unknown option"},
        {{"--port"}, "needs a value"},
    };
    for (const auto& c : refused) {
        std::vector<std::string> args = dry;
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        EXPECT_NE(sshtest::run_setup(args, "", &out), 0) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // A refused option must be caught before anything is created under the prefix, directories
        // included.
        EXPECT_EQ(files_under(root.path), std::vector<std::string>{});
    }
}

// Each file's identity and last change, by path: a file written again, even
// with the same bytes, shows a new inode (a rename) or a new time.
std::map<std::string, std::string> stamps_under(const std::string& dir) {
    // Directories get a stamp too, so a file created and then removed inside one still shows
    // through the directory's changed time. The mode is part of the stamp, which reveals a chmod
    // that leaves the modification time alone.
    std::map<std::string, std::string> out;
    for (const auto& path : files_under(dir)) {
        struct stat st {};
        // lstat describes a symbolic link itself and not its target. A path that vanished after
        // the listing is left out.
        if (lstat(path.c_str(), &st) != 0) continue;
        out[path] = std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                    std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_mode);
    }
    return out;
}

// The contents of every file under dir, by path.
std::map<std::string, std::string> contents_under(const std::string& dir) {
    // Only regular files count, so directories that are left empty do not appear in the result.
    std::map<std::string, std::string> out;
    for (const auto& path : files_under(dir))
        if (std::filesystem::is_regular_file(path)) out[path] = read_file(path);
    return out;
}

// An empty string means an account with an empty password, which the tests must tell apart from an
// account with no entry, hence the text in brackets. Reading the shadow database normally needs
// root. The result is copied into a string because getspnam reuses its storage.
std::string password_field(const std::string& account) {
    const spwd* entry = getspnam(account.c_str());
    return entry ? entry->sp_pwdp : "<no shadow entry>";
}

// The newline put before the file lets its first line match like the others, and the newline and
// colon around the name make it match as a whole field: "abc" is not counted in "xabc:". A count,
// unlike getpwnam, also reveals a duplicate entry.
int passwd_lines(const std::string& account) {
    return testsupport::count_of("\n" + read_file("/etc/passwd"), "\n" + account + ":");
}

// One account goes through the whole sequence, and each step starts from the state the previous
// one left: install, repeat, shared password, back to no password, uninstall. The order of the
// blocks therefore matters.
TEST(SshSetup, SecondRunChangesNothingPasswordChoiceSwitchesAndUninstallLeavesNothing) {
    const std::string why = sshtest::cannot_run();
    if (!why.empty()) GTEST_SKIP() << why;
    sshtest::remove_stale_test_accounts();
    TempDir root;
    const std::string account = sshtest::test_account();
    const std::vector<std::string> args{"--prefix", root.path, "--user",    account,
                                        "--port",   "5555",    "--program", CLIENT_BIN};
    // The destructor also runs when an ASSERT returns early, so a failed test does not leave its
    // account on the host. It is declared after root and is therefore destroyed first, while the
    // prefix still exists. After the explicit uninstall at the end it runs once more, and its
    // result is ignored.
    struct Uninstall {
        std::vector<std::string> args;
        ~Uninstall() { sshtest::run_setup(args, "", nullptr); }
    } uninstall{{"--prefix", root.path, "--user", account, "--uninstall"}};

    std::string out;
    ASSERT_EQ(sshtest::run_setup(args, "", &out), 0) << out;
    // This snapshot is the reference for both the repeated run and the return from the shared
    // password.
    const auto first = contents_under(root.path);
    const std::string launcher = root.path + "/usr/local/lib/tesoro/tesoro-ssh";
    const std::string fragment = root.path + "/etc/ssh/sshd_config.d/" + account + ".conf";
    ASSERT_EQ(first.count(fragment), 1u);
    EXPECT_NE(first.at(fragment).find("Match User " + account + "\n"), std::string::npos);
    EXPECT_NE(first.at(fragment).find("ForceCommand " + launcher + "\n"), std::string::npos);
    EXPECT_NE(first.at(fragment).find("PermitEmptyPasswords yes\n"), std::string::npos);
    EXPECT_EQ(first.at(root.path + "/etc/tesoro/ssh.conf"),
              "program=" + root.path + "/usr/local/lib/tesoro/client\nport=5555\n");
    // getpwnam returns storage that a later call may overwrite, so pw is used only up to the check
    // of the home directory, before any other account lookup by that function.
    const passwd* pw = getpwnam(account.c_str());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(std::string(pw->pw_shell), launcher);
    EXPECT_EQ(std::string(pw->pw_dir), root.path + "/var/lib/" + account);
    // An empty field lets the account in without a password only together with the
    // PermitEmptyPasswords yes checked above; the two must change together.
    EXPECT_EQ(password_field(account), "");
    // The home belongs to root: the account can leave nothing there.
    struct stat home {};
    ASSERT_EQ(stat(pw->pw_dir, &home), 0);
    EXPECT_EQ(home.st_uid, 0u);
    EXPECT_EQ(home.st_mode & 0777, 0755u);

    EXPECT_NE(out.find("changed: reload the sshd that reads it"), std::string::npos) << out;
    // Taken after the first run has finished, so any later difference comes from the second run or
    // the dry run.
    const auto stamps = stamps_under(root.path);
    const std::string hash_before = password_field(account);

    // Again with the same options: no file is written, no reload is asked,
    // and a dry run finds nothing to write.
    ASSERT_EQ(sshtest::run_setup(args, "", &out), 0) << out;
    EXPECT_EQ(contents_under(root.path), first);
    // Equal contents are not enough: a file rewritten with the same bytes would pass the line
    // above and fail here.
    EXPECT_EQ(stamps_under(root.path), stamps);
    EXPECT_EQ(passwd_lines(account), 1);
    EXPECT_NE(out.find("unchanged: no reload needed"), std::string::npos) << out;
    EXPECT_EQ(out.find("reload the sshd"), std::string::npos) << out;
    std::vector<std::string> dry = args;
    dry.push_back("--dry-run");
    ASSERT_EQ(sshtest::run_setup(dry, "", &out), 0) << out;
    for (const char* not_said : {"+ write", "+ install", "+ passwd", "+ useradd", "reload the sshd"})
        EXPECT_EQ(out.find(not_said), std::string::npos) << not_said << "\n" << out;
    EXPECT_EQ(stamps_under(root.path), stamps);
    EXPECT_EQ(password_field(account), hash_before);

    // The password is handed over on standard input, not as an argument, so it does not show in
    // the process list.
    std::vector<std::string> shared = args;
    shared.push_back("--shared-password");
    ASSERT_EQ(sshtest::run_setup(shared, "condivisa\n", &out), 0) << out;
    EXPECT_NE(read_file(fragment).find("PermitEmptyPasswords no\n"), std::string::npos);
    const std::string hash = password_field(account);
    // rfind with position 0 can match only at the very start, so this asks that the field begin
    // with "$", as crypt's modular hashes do. A locked field such as "!" or the password in clear
    // would fail.
    EXPECT_EQ(hash.rfind('$', 0), 0u) << hash;
    EXPECT_EQ(hash.find("condivisa"), std::string::npos);
    // An empty shared password is refused and changes nothing.
    EXPECT_NE(sshtest::run_setup(shared, "\n", &out), 0) << out;
    EXPECT_EQ(password_field(account), hash);
    // The same shared password again: the hash (and its salt) stays, no reload.
    ASSERT_EQ(sshtest::run_setup(shared, "condivisa\n", &out), 0) << out;
    // A fresh hash of the same password would normally get a new salt and differ, so equality
    // shows that the stored one was checked and kept.
    EXPECT_EQ(password_field(account), hash);
    EXPECT_NE(out.find("unchanged: no reload needed"), std::string::npos) << out;
    // Another one replaces it.
    ASSERT_EQ(sshtest::run_setup(shared, "un'altra\n", &out), 0) << out;
    EXPECT_NE(password_field(account), hash);

    // Running without --shared-password must undo both halves of the change: the fragment returns
    // to its first bytes and the password field is emptied.
    ASSERT_EQ(sshtest::run_setup(args, "", &out), 0) << out;
    EXPECT_EQ(contents_under(root.path), first);
    EXPECT_EQ(password_field(account), "");
    EXPECT_EQ(passwd_lines(account), 1);

    ASSERT_EQ(sshtest::run_setup(uninstall.args, "", &out), 0) << out;
    EXPECT_EQ(getpwnam(account.c_str()), nullptr);
    EXPECT_EQ(getgrnam(account.c_str()), nullptr);
    // Only regular files are compared, so empty directories may remain under the prefix.
    EXPECT_EQ(contents_under(root.path), (std::map<std::string, std::string>{}));
}

// When sshd refuses the configuration, or another block would win over the
// fragment, the setup fails, puts back the fragment that was there before (or
// none) and makes no account.
TEST(SshSetup, AConfigurationThatWouldNotApplyTheFragmentIsRolledBack) {
    const std::string why = sshtest::cannot_run();
    if (!why.empty()) GTEST_SKIP() << why;
    sshtest::remove_stale_test_accounts();
    TempDir root;
    const std::string account = sshtest::test_account();
    struct Uninstall {
        std::vector<std::string> args;
        ~Uninstall() { sshtest::run_setup(args, "", nullptr); }
    } uninstall{{"--prefix", root.path, "--user", account, "--uninstall"}};
    const std::string dropdir = root.path + "/etc/ssh/sshd_config.d";
    const std::string fragment = dropdir + "/" + account + ".conf";
    // The directory must exist before the host's files are written, since write_file creates none.
    std::filesystem::create_directories(dropdir);
    // The host's own configuration, as Debian ships it, reads the drop-ins first.
    write_file(root.path + "/etc/ssh/sshd_config", "Include " + dropdir + "/*.conf\nUsePAM yes\n");
    const std::vector<std::string> args{"--prefix", root.path, "--user", account, "--program", CLIENT_BIN};
    std::vector<std::string> shared = args;
    shared.push_back("--shared-password");

    // sshd keeps the first value it obtains for most keywords and reads included files in lexical
    // order. "00-host.conf" sorts before the fragment, whose name starts with a letter, so its
    // settings win. The first two cases win through a Match block, the fourth through a global
    // setting, and the third is a keyword sshd does not know.
    const struct {
        std::string drop_in, message;
    } cases[] = {
        {"Match User " + account + "\n    ForceCommand /usr/bin/id\n", "would not apply \"forcecommand"},
        {"Match all\n    DisableForwarding no\n", "would not apply \"disableforwarding yes\""},
        {"NoSuchKeyword yes\n", "sshd -t refused"},
        {"PermitUserEnvironment yes\n", "would not apply \"permituserenvironment no\""},
    };
    std::string out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drop_in);
        // The same file is overwritten in each pass, so exactly one conflicting drop-in is in
        // place at a time.
        write_file(dropdir + "/00-host.conf", c.drop_in);
        EXPECT_NE(sshtest::run_setup(args, "", &out), 0) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_FALSE(std::filesystem::exists(fragment));
        EXPECT_EQ(getpwnam(account.c_str()), nullptr);
    }

    std::filesystem::remove(dropdir + "/00-host.conf");
    ASSERT_EQ(sshtest::run_setup(args, "", &out), 0) << out;
    // From here the fragment and the account exist, so the next failure has something to restore,
    // unlike the cases in the loop.
    const std::string good = read_file(fragment);
    write_file(dropdir + "/00-host.conf", cases[0].drop_in);
    // The shared password makes this run differ from the good one in two places, the fragment's
    // PermitEmptyPasswords line and the password field. Without a rollback both checks below would
    // see the change.
    EXPECT_NE(sshtest::run_setup(shared, "condivisa\n", &out), 0) << out;
    EXPECT_EQ(read_file(fragment), good) << "the previous fragment is back";
    EXPECT_EQ(password_field(account), "") << "the account was left as it was";
    // A temporary name such as "x.conf.tmp" contains ".conf." while the finished drop-ins end in
    // ".conf" and do not match.
    std::vector<std::string> left;
    for (const auto& path : files_under(dropdir))
        if (path.find(".conf.") != std::string::npos) left.push_back(path);
    EXPECT_EQ(left, std::vector<std::string>{}) << "no temporary file stays in the drop-in directory";
}

// An account of that name that the setup did not make (its shell is not the
// launcher) is neither taken over nor removed.
TEST(SshSetup, AnAccountItDidNotMakeIsLeftAlone) {
    const std::string why = sshtest::cannot_run();
    if (!why.empty()) GTEST_SKIP() << why;
    sshtest::remove_stale_test_accounts();
    TempDir root;
    const std::string account = sshtest::test_account();
    std::string out;
    // The shell is what marks this account as foreign, since the setup's own accounts have the
    // launcher there.
    ASSERT_EQ(sshtest::run_program({"/usr/sbin/useradd", "--system", "--shell", "/bin/sh", account}, "", &out), 0)
        << out;
    // userdel is called directly because the setup is expected to refuse to remove this account.
    // The guard is created only after useradd has succeeded, so it never deletes an account this
    // test did not make.
    struct Remove {
        std::string account;
        ~Remove() { sshtest::run_program({"/usr/sbin/userdel", account}, "", nullptr); }
    } remove{account};
    // The field is recorded as useradd left it, so the test does not depend on what the host puts
    // there.
    const std::string before = password_field(account);

    EXPECT_NE(sshtest::run_setup({"--prefix", root.path, "--user", account, "--program", CLIENT_BIN}, "", &out), 0);
    EXPECT_NE(out.find("already exists and is not the game's"), std::string::npos) << out;
    EXPECT_NE(sshtest::run_setup({"--prefix", root.path, "--user", account, "--uninstall"}, "", &out), 0);
    EXPECT_NE(out.find("is not the game's"), std::string::npos) << out;
    // Looked up after both refusals, so one check covers the attempted takeover and the attempted
    // removal.
    const passwd* pw = getpwnam(account.c_str());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(std::string(pw->pw_shell), "/bin/sh");
    EXPECT_EQ(password_field(account), before);
    // The refusal has to come before any file or directory is created under the prefix.
    EXPECT_EQ(files_under(root.path), std::vector<std::string>{});
}

}  // namespace
