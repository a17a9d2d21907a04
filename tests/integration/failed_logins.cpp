// The line that every refused login leaves in log.txt, with the address the
// attempt came from, and the log-watching filter shipped in tools/fail2ban
// run by fail2ban-regex on a log.txt that a real server wrote.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "match_helpers.h"

using namespace testsupport;

namespace {

const std::string kFallito = "Login fallito da ";

// A connection from a chosen loopback address (127.0.0.2 and so on), to show
// that the line carries the peer's own address.
class ClienteDa {
 public:
    ClienteDa(const char* da, int port) : c_(port, std::string(da)) {}
    // Sends a request and reads its one-byte reply (0 when none came in 10 s).
    char chiedi(const std::string& richiesta) {
        if (!c_.send_raw(richiesta)) return 0;
        std::string r = c_.read_exact(protocol::LUNG_RISPOSTA, std::chrono::seconds(10));
        return r.empty() ? '\0' : r[0];
    }

 private:
    ProtocolClient c_;
};

// Runs a program, collects its standard output, and ends it by its pid if it
// has not finished by the deadline. Returns the exit status, or -1 at the deadline.
int esegui(const std::vector<std::string>& argv, std::chrono::milliseconds deadline, std::string& out) {
    int tubo[2];
    if (pipe(tubo) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(tubo[1], STDOUT_FILENO);
        dup2(tubo[1], STDERR_FILENO);
        close(tubo[0]);
        close(tubo[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(tubo[1]);
    const auto fine = std::chrono::steady_clock::now() + deadline;
    bool scaduto = false;
    while (true) {
        const auto resto = std::chrono::duration_cast<std::chrono::milliseconds>(fine -
                                                                                 std::chrono::steady_clock::now());
        if (resto.count() <= 0) {
            scaduto = true;
            break;
        }
        pollfd p{tubo[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(resto.count())) != 1) continue;
        char buf[4096];
        const ssize_t n = read(tubo[0], buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    close(tubo[0]);
    if (scaduto) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (scaduto) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> righe(const std::string& testo) {
    std::vector<std::string> out;
    std::istringstream in(testo);
    for (std::string r; std::getline(in, r);)
        if (!r.empty()) out.push_back(r);
    return out;
}

// Failed logins of every kind, from 127.0.0.1 and from 127.0.0.2, next to
// logins that are no failure ("y", "g"). Returns the failures made.
int prova_accessi(const ServerProcess& server) {
    const int port = server.port();
    EXPECT_TRUE(registra_su_porta(port, "anna", "giusta"));
    int fallite = 0;
    ProtocolClient c(port);
    EXPECT_EQ(c.login("anna", "sbagliata"), 'n');
    ++fallite;
    EXPECT_EQ(c.login("nessuno", "x"), 'n');
    ++fallite;
    // A nickname that tries to pass for another address, a timestamp and a
    // second line (a nickname ends at its first ":", so it holds none); it
    // can only stand at the end of its own line, escaped.
    EXPECT_EQ(c.login("x 1/1/2000 Ora (0.0.0) con y\nLogin fallito da 10.9.8.7", "x"), 'n');
    ++fallite;
    EXPECT_EQ(c.login("z\xe2\x80\xa8Login fallito da 10.9.8.6", "x"), 'n');
    ++fallite;
    ClienteDa altro("127.0.0.2", port);
    EXPECT_EQ(altro.chiedi("banna:ancora\n"), 'n');
    ++fallite;
    EXPECT_EQ(altro.chiedi("bmalformata\n"), 'n');  // no ":": refused like a wrong password
    ++fallite;
    // A login that works and one already in the game are no failures.
    EXPECT_EQ(c.login("anna", "giusta"), 'y');
    EXPECT_TRUE(c.read_pos().ok);
    EXPECT_EQ(altro.chiedi("banna:giusta\n"), 'g');
    return fallite;
}

}  // namespace

TEST(FailedLogin, EachRefusalLeavesOneLineWithThePeerAddressFirstAndTheNicknameLast) {
    ServerProcess server;
    const int fallite = prova_accessi(server);
    ASSERT_TRUE(wait_for_line(server, "Impossibile effettuare il login .*", 5s)) << server.log();
    const std::string log = server.log();
    EXPECT_EQ(lines_matching(log, re_quote(kFallito) + ".*"), fallite) << log;
    const std::string riga = re_quote(kFallito) + "(127\\.0\\.0\\.[12]) in data : " + kData + " con ";
    EXPECT_EQ(lines_matching(log, riga + ".*"), fallite) << log;
    EXPECT_EQ(lines_matching(log, riga + "anna"), 2) << log;
    EXPECT_EQ(lines_matching(log, re_quote(kFallito) + "127\\.0\\.0\\.2 in data : " + kData +
                                      " con (anna|malformata\\\\x0a)"),
              2)
        << log;
    EXPECT_EQ(lines_matching(log, riga + "nessuno"), 1) << log;
    EXPECT_EQ(lines_matching(log, riga + re_quote("z\\xe2\\x80\\xa8Login fallito da 10.9.8.6")), 1) << log;
    EXPECT_EQ(lines_matching(log, riga + re_quote("x 1/1/2000 Ora (0.0.0) con y\\x0aLogin fallito da 10.9.8.7")), 1)
        << log;
    // The lines that were there before stay as they were: the "connesso" line
    // comes before the password is checked, for failures too.
    EXPECT_EQ(lines_matching(log, "L'utente anna si e' connesso in data : " + kData), 3) << log;
}

TEST(FailedLogin, Fail2banFilterFindsEveryFailureAndItsAddress) {
    ServerProcess server;
    const int fallite = prova_accessi(server);
    ASSERT_TRUE(wait_for_line(server, "Impossibile effettuare il login .*", 5s)) << server.log();
    ASSERT_TRUE(server.wait_for_log(kFallito, 5s, fallite)) << server.log();
    const std::string log_path = server.dir() + "/log.txt";

    std::string indirizzi;
    const int esito = esegui({"fail2ban-regex", "--out", "ip", log_path, FAIL2BAN_FILTER}, 60s, indirizzi);
    ASSERT_NE(esito, 127) << "fail2ban-regex is not installed (Debian package fail2ban)";
    ASSERT_EQ(esito, 0) << indirizzi;
    std::vector<std::string> trovati = righe(indirizzi);
    std::vector<std::string> attesi(static_cast<std::size_t>(fallite - 2), "127.0.0.1");
    attesi.insert(attesi.end(), 2, "127.0.0.2");
    std::sort(trovati.begin(), trovati.end());
    EXPECT_EQ(trovati, attesi) << indirizzi << "\n" << server.log();

    // The summary agrees: one match per failure, nothing else in the log matched.
    std::string riepilogo;
    ASSERT_EQ(esegui({"fail2ban-regex", log_path, FAIL2BAN_FILTER}, 60s, riepilogo), 0) << riepilogo;
    EXPECT_NE(riepilogo.find(", " + std::to_string(fallite) + " matched,"), std::string::npos) << riepilogo;
    EXPECT_NE(riepilogo.find("Day/Month/Year Ora"), std::string::npos) << "the filter's own date pattern\n"
                                                                       << riepilogo;
}

// IPv6 peers: the filter takes the address in its own text, from a log a
// real server wrote over ::1 and from lines with longer addresses.
TEST(FailedLogin, Fail2banFilterFindsIPv6Addresses) {
    if (!ipv6_loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback (::1)";
    ServerProcess server;
    {
        ProtocolClient v6("::1", server.port());
        EXPECT_EQ(v6.login("nessuno", "x"), 'n');
        EXPECT_EQ(v6.login("anna\nLogin fallito da 10.9.8.7", "x"), 'n');
        ProtocolClient v4("127.0.0.1", server.port());
        EXPECT_EQ(v4.login("nessuno", "x"), 'n');
    }
    ASSERT_TRUE(server.wait_for_log(kFallito, 5s, 3)) << server.log();
    std::string log = server.log();
    const std::string data = "25/12/2026 Ora :(9:05:07)";
    for (const char* a : {"2001:db8::7", "2001:db8:aa:bb:cc:dd:ee:ff", "fe80::1"})
        log.append(kFallito).append(a).append(" in data : ").append(data).append(" con anna\n");
    const std::string log_path = server.dir() + "/log-con-ipv6.txt";
    std::ofstream(log_path) << log;

    std::string indirizzi;
    const int esito = esegui({"fail2ban-regex", "--out", "ip", log_path, FAIL2BAN_FILTER}, 60s, indirizzi);
    ASSERT_NE(esito, 127) << "fail2ban-regex is not installed (Debian package fail2ban)";
    ASSERT_EQ(esito, 0) << indirizzi;
    std::vector<std::string> trovati = righe(indirizzi);
    std::vector<std::string> attesi = {"127.0.0.1", "2001:db8:aa:bb:cc:dd:ee:ff", "2001:db8::7", "::1", "::1",
                                       "fe80::1"};
    std::sort(trovati.begin(), trovati.end());
    std::sort(attesi.begin(), attesi.end());
    EXPECT_EQ(trovati, attesi) << indirizzi << "\n" << log;
}

// The example jail, with its log path set to a real log.txt, passes
// fail2ban's own configuration test next to the system's configuration.
TEST(FailedLogin, ExampleJailPassesFail2bansConfigurationTest) {
    namespace fs = std::filesystem;
    ASSERT_TRUE(fs::exists("/etc/fail2ban/jail.conf")) << "fail2ban is not installed (Debian package fail2ban)";
    ServerProcess server;
    const std::string conf = make_temp_dir();
    struct Pulizia {
        std::string dir;
        ~Pulizia() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } pulizia{conf};
    fs::copy("/etc/fail2ban", conf, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // Only this jail is enabled: the distribution's defaults may enable
    // others whose logs this machine does not have.
    std::error_code ec;
    fs::remove(conf + "/jail.d/defaults-debian.conf", ec);
    fs::copy_file(FAIL2BAN_FILTER, conf + "/filter.d/caccia-al-tesoro.conf", fs::copy_options::overwrite_existing);
    std::string jail = read_file(FAIL2BAN_JAIL);
    const std::string esempio = "/var/lib/tesoro-5000/log.txt";
    const auto dove = jail.find(esempio);
    ASSERT_NE(dove, std::string::npos) << jail;
    jail.replace(dove, esempio.size(), server.dir() + "/log.txt");
    std::ofstream(conf + "/jail.d/caccia-al-tesoro.local") << jail;

    std::string out;
    const int esito = esegui({"fail2ban-client", "-c", conf, "-t"}, 60s, out);
    EXPECT_EQ(esito, 0) << out;
    EXPECT_NE(out.find("OK: configuration test is successful"), std::string::npos) << out;
}
