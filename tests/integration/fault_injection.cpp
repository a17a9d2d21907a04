// Failing files under the real server: a log or account file that cannot
// be written, a file-size limit that cuts a write short, a working directory
// where nothing can be created. Each must end the server at once with its
// fatal message and status 1, never loop, and never leave half a line.
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "match_helpers.h"

using namespace testsupport;

namespace {

using Clock = std::chrono::steady_clock;

class TempDir {
 public:
    TempDir() : path(make_temp_dir()) { chmod(path.c_str(), 0755); }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// How the server process is started here, beyond what ServerProcess offers.
struct Avvio {
    long limite_file = -1;         // RLIMIT_FSIZE in bytes; -1 leaves it alone
    bool senza_privilegi = false;  // run as nobody (the tests run as root)
};

int porta_libera() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("no free port");
    close(s);
    return ntohs(addr.sin_port);
}

// Whether process pid holds a socket listening on the TCP port: the
// listening entry of /proc/net/tcp (or tcp6, for a socket that takes both
// families) names the socket's inode, and one of the process's descriptors
// must be that socket.
bool ascolta(pid_t pid, int porta) {
    std::vector<std::string> socket_in_ascolto;
    for (const char* tabella : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream tcp(tabella);
        std::string riga;
        std::getline(tcp, riga);  // the heading
        while (std::getline(tcp, riga)) {
            std::istringstream campi(riga);
            std::string n, locale, remoto, stato, code, timer, ritrasmissioni, uid, attesa, inode;
            campi >> n >> locale >> remoto >> stato >> code >> timer >> ritrasmissioni >> uid >> attesa >> inode;
            auto due_punti = locale.find(':');
            if (stato != "0A" || due_punti == std::string::npos) continue;  // 0A: listening
            if (std::stoi(locale.substr(due_punti + 1), nullptr, 16) == porta)
                socket_in_ascolto.push_back("socket:[" + inode + "]");
        }
    }
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code ec_link;
        const std::string bersaglio = std::filesystem::read_symlink(fd.path(), ec_link).string();
        for (const auto& s : socket_in_ascolto)
            if (bersaglio == s) return true;
    }
    return false;
}

// The real server binary in dir, ended by pid (SIGKILL) when the test is over.
class Server {
 public:
    Server(const TempDir& dir, const Avvio& avvio) : dir_(dir), avvio_(avvio) {
        // The unprivileged user may not reach the build tree.
        if (avvio_.senza_privilegi && geteuid() == 0) copia_ = std::make_unique<ReachableCopy>(SERVER_BIN);
        avvia();
    }
    ~Server() {
        if (!finito_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int porta() const { return porta_; }
    std::string err() const { return read_file(dir_.file("server.stderr")); }

    // Exit status (128 + signal for a signal), or nullopt at the deadline.
    std::optional<int> attendi_fine(std::chrono::milliseconds limite) {
        const auto fine = Clock::now() + limite;
        while (Clock::now() < fine) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                finito_ = true;
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    // Waits until this server listens on its port. The port was free when
    // it was picked, but another test may have bound it before the server
    // did: then the server is started again on another port.
    bool pronto(std::chrono::milliseconds limite) {
        const auto fine = Clock::now() + limite;
        int ripartenze = 0;
        while (Clock::now() < fine) {
            if (ascolta(pid_, porta_)) return true;
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                finito_ = true;
                if (err().rfind("Unable to bind", 0) != 0 || ++ripartenze > 5) return false;
                avvia();
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

 private:
    [[noreturn]] static void figlio(const std::string& bin, const std::string& arg, const std::string& out,
                                    const std::string& err, const std::string& dir, const Avvio& avvio) {
        setpgid(0, 0);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        if (o < 0 || e < 0 || in < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        close_range(3, ~0U, 0);
        if (avvio.senza_privilegi && geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
        }
        if (avvio.limite_file >= 0) {
            rlimit lim{static_cast<rlim_t>(avvio.limite_file), static_cast<rlim_t>(avvio.limite_file)};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        execl(bin.c_str(), bin.c_str(), arg.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }

    void avvia() {
        porta_ = porta_libera();
        std::string bin = copia_ ? copia_->path() : SERVER_BIN, arg = std::to_string(porta_);
        std::string out = dir_.file("server.stdout"), err = dir_.file("server.stderr");
        finito_ = false;
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) figlio(bin, arg, out, err, dir_.path, avvio_);
    }

    const TempDir& dir_;
    Avvio avvio_;
    std::unique_ptr<ReachableCopy> copia_;
    int porta_ = 0;
    pid_t pid_ = -1;
    bool finito_ = false;
};

void collega(const std::string& nome, const std::string& bersaglio) {
    ASSERT_EQ(symlink(bersaglio.c_str(), nome.c_str()), 0) << nome;
}

void scrivi(const std::string& percorso, const std::string& testo) {
    int fd = open(percorso.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, testo.data(), testo.size()), static_cast<ssize_t>(testo.size()));
    close(fd);
}

constexpr auto kSubito = 3s;  // "at once": far less than any loop or retry would take

// Connections that each write a log line with an unknown request, until the
// server ends (a log write failed) or 50 of them have been made; the exit
// status, or nullopt if the server kept running.
std::optional<int> riempi_il_log(Server& server) {
    std::optional<int> status;
    for (int i = 0; i < 50 && !status; ++i) {
        try {
            ProtocolClient c(server.porta());
            c.send_raw("x");
            c.wait_closed(1s);
        } catch (const std::exception&) {
        }
        status = server.attendi_fine(50ms);
    }
    return status ? status : server.attendi_fine(kSubito);
}

}  // namespace

TEST(FaultInjection, LogOnAFullDeviceEndsTheServerAtStart) {
    TempDir dir;
    collega(dir.file("log.txt"), "/dev/full");
    // The free port is picked before the server starts, so another test can
    // take it meanwhile; only a failed bind is worth another try.
    for (int prova = 0; prova < 5; ++prova) {
        Server server(dir, {});
        auto status = server.attendi_fine(kSubito);
        ASSERT_TRUE(status.has_value()) << "the server kept running with an unwritable log";
        EXPECT_EQ(*status, 1);
        if (server.err().rfind("Unable to bind", 0) == 0) continue;
        EXPECT_EQ(server.err().rfind("Permessi Write\n", 0), 0u) << server.err();
        return;
    }
    FAIL() << "no free port could be bound in five tries";
}

// The account file on a device that never ends and cannot be written: a
// registration must not scan it for ever, and its append is fatal.
TEST(FaultInjection, AccountFileOnAFullDeviceMakesARegistrationFatal) {
    TempDir dir;
    collega(dir.file("utenti.txt"), "/dev/full");
    Server server(dir, {});
    ASSERT_TRUE(server.pronto(5s));
    ProtocolClient c(server.porta());
    ASSERT_TRUE(c.send_raw("anuovo:pw\n"));
    auto status = server.attendi_fine(kSubito);
    ASSERT_TRUE(status.has_value()) << "the server did not end after a failed account append";
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(server.err().rfind("Permessi Write\n", 0), 0u) << server.err();
    EXPECT_NE(c.read_some(1, 1s), "y");
    EXPECT_EQ(read_file(dir.file("log.txt")).find("Nuovo utente registrato"), std::string::npos);
}

TEST(FaultInjection, LoginAgainstAnAccountFileOnAFullDeviceIsRefusedAtOnce) {
    TempDir dir;
    collega(dir.file("utenti.txt"), "/dev/full");
    Server server(dir, {});
    ASSERT_TRUE(server.pronto(5s));
    ProtocolClient c(server.porta());
    const auto inizio = Clock::now();
    EXPECT_EQ(c.login("qualcuno", "pw"), 'n');
    EXPECT_LT(Clock::now() - inizio, kSubito);
    // And it still serves the next client.
    ProtocolClient altro(server.porta());
    EXPECT_EQ(altro.login("altro", "pw"), 'n');
}

// A file-size limit that lets the append of an account line through only in
// part, or not at all: the server ends with "Permessi Write" and the account
// file keeps exactly the lines it had, with no piece of the new one.
class AccountFileLimit : public testing::TestWithParam<long> {};

TEST_P(AccountFileLimit, CutAppendIsFatalAndLeavesNoPartialLine) {
    TempDir dir;
    const std::string prima = "vecchio:segreto\n";
    scrivi(dir.file("utenti.txt"), prima);
    collega(dir.file("log.txt"), "/dev/null");  // devices are not subject to the limit
    Avvio avvio;
    avvio.limite_file = static_cast<long>(prima.size()) + GetParam();
    Server server(dir, avvio);
    ASSERT_TRUE(server.pronto(5s));
    ProtocolClient c(server.porta());
    ASSERT_TRUE(c.send_raw("anuovo:pw\n"));
    auto status = server.attendi_fine(kSubito);
    ASSERT_TRUE(status.has_value()) << "the server went on after a cut account append";
    EXPECT_EQ(*status, 1) << "ended by a signal instead of the fatal path";
    EXPECT_EQ(server.err().rfind("Permessi Write\n", 0), 0u) << server.err();
    EXPECT_EQ(read_file(dir.file("utenti.txt")), prima);
}

INSTANTIATE_TEST_SUITE_P(FaultInjection, AccountFileLimit, testing::Values(0L, 10L),
                         [](const testing::TestParamInfo<long>& info) {
                             return info.param == 0 ? std::string("NoRoomLeft") : std::string("RoomForPartOfALine");
                         });

// The log fills up while the server runs: the write that fails ends it.
TEST(FaultInjection, LogThatFillsUpWhileRunningEndsTheServer) {
    TempDir dir;
    Avvio avvio;
    avvio.limite_file = 400;
    Server server(dir, avvio);
    ASSERT_TRUE(server.pronto(5s));
    std::optional<int> status = riempi_il_log(server);
    ASSERT_TRUE(status.has_value()) << "the server kept running with a full log";
    EXPECT_EQ(*status, 1) << "ended by a signal instead of the fatal path";
    EXPECT_EQ(server.err().rfind("Permessi Write\n", 0), 0u) << server.err();
}

TEST(FaultInjection, UnwritableWorkingDirectoryIsFatal) {
    TempDir dir;
    // The capture files are there before the directory is closed: a test
    // run by a user who is not root opens them as that user.
    scrivi(dir.file("server.stdout"), "");
    scrivi(dir.file("server.stderr"), "");
    ASSERT_EQ(chmod(dir.path.c_str(), 0555), 0);
    Avvio avvio;
    avvio.senza_privilegi = true;  // root could create files anyway
    Server server(dir, avvio);
    auto status = server.attendi_fine(kSubito);
    chmod(dir.path.c_str(), 0755);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(server.err().rfind("Errore Permessi FILE\n", 0), 0u) << server.err();
    EXPECT_FALSE(std::filesystem::exists(dir.file("log.txt")));
}

// A log write cut short by the file-size limit: the server ends with its
// fatal message, and the piece of the cut line is taken back, so the log
// ends with a whole line and the next run's start line stands on its own.
// Two limits one byte apart: whatever the lengths of the lines, at least one
// of them falls inside a line.
class LogFileLimit : public testing::TestWithParam<long> {};

TEST_P(LogFileLimit, CutLogLineIsTakenBack) {
    TempDir dir;
    {
        Avvio avvio;
        avvio.limite_file = GetParam();
        Server server(dir, avvio);
        ASSERT_TRUE(server.pronto(5s));
        std::optional<int> status = riempi_il_log(server);
        ASSERT_TRUE(status.has_value()) << "the server kept running with a full log";
        EXPECT_EQ(*status, 1);
    }
    const std::string log = read_file(dir.file("log.txt"));
    ASSERT_FALSE(log.empty());
    EXPECT_LE(log.size(), static_cast<std::size_t>(GetParam()));
    EXPECT_EQ(log.back(), '\n') << "the log ends in half a line:\n"
                                << log.substr(log.size() > 120 ? log.size() - 120 : 0);

    Server again(dir, {});
    ASSERT_TRUE(again.pronto(5s));
    const std::string dopo = read_file(dir.file("log.txt"));
    // A start that found its port taken by another test meanwhile writes a
    // whole line of its own before the next start; skipped here.
    std::size_t inizio = log.size();
    while (dopo.compare(inizio, 14, "Unable to bind") == 0 && dopo.find('\n', inizio) != std::string::npos)
        inizio = dopo.find('\n', inizio) + 1;
    EXPECT_EQ(dopo.compare(inizio, 16, "The server is up"), 0) << dopo.substr(log.size() > 120 ? log.size() - 120 : 0);
}

INSTANTIATE_TEST_SUITE_P(FaultInjection, LogFileLimit, testing::Values(400L, 401L));
