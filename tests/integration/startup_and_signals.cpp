// Start-up of the real server (command line, files, port, start and connection
// lines) and what it does on each signal.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "match_helpers.h"

using namespace testsupport;

namespace {

// Tests compare this both with the start of stderr and with the whole last log line, so the final
// "\n" has to stay part of it.
const std::string kUso = "Errore Inserire La Porta : Man D'Uso  ./server 5xxx\n";

// Owns one fresh directory for a test. Declare it before any server that runs in it: locals are
// destroyed in reverse order, so the server goes first and the directory is removed after it.
class TempDir {
 public:
    TempDir() : path(make_temp_dir()) {}
    ~TempDir() {
        // With an error_code, remove_all reports filesystem errors through ec. Throwing out of a
        // destructor would end the whole test program.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// Returns the last line with its "\n", for text that ends in one. For "a\nb\n", end is 3, the
// search backwards from 2 finds the "\n" at 1, and the result is "b\n". Text with a single line is
// returned whole.
std::string last_line(const std::string& text) {
    if (text.empty()) return "";
    auto end = text.size() - 1;  // the final "\n"
    auto start = text.rfind('\n', end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1);
}

// A listening socket on a free port, held for the whole test.
struct PortHolder {
    int fd = -1;
    int port = 0;
    PortHolder() {
        // Close-on-exec keeps a server started by the test from inheriting this socket.
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed sin_port asks the kernel for any free port; getsockname below then reads
        // which one it chose.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t len = sizeof(addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 5) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("could not hold a port");
        port = ntohs(addr.sin_port);
    }
    ~PortHolder() { close(fd); }
};

// A request that gets a reply proves that the server still accepts and serves.
bool serves(int port) {
    // Either answer counts, since "prova" may already be registered from an earlier call. A failed
    // connection throws and becomes false.
    try {
        ProtocolClient c(port);
        char reply = c.registra("prova", "x");
        c.send_raw("c");
        return reply == 'y' || reply == 'n';
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

// The parameter is the server's whole argument list.
class WrongArguments : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(WrongArguments, PrintUsageLogItAndExitWithOne) {
    TempDir dir;
    std::string out, err;
    int status = run_server_once(GetParam(), dir.path, 10s, &out, &err);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.rfind(kUso, 0), 0u) << err;
    // A wrong number of arguments is noticed only after both files are opened, unlike a malformed
    // port, which leaves the directory empty.
    EXPECT_TRUE(std::filesystem::exists(dir.path + "/utenti.txt"));
    EXPECT_EQ(read_file(dir.path + "/utenti.txt"), "");
    EXPECT_EQ(last_line(read_file(dir.path + "/log.txt")), kUso);
}

// No argument and two arguments: one too few and one too many.
INSTANTIATE_TEST_SUITE_P(Startup, WrongArguments,
                         testing::Values(std::vector<std::string>{}, std::vector<std::string>{"5000", "5001"}));

TEST(Startup, UnopenableLogFileIsFatal) {
    TempDir dir;
    std::filesystem::create_directory(dir.path + "/log.txt");  // open for writing fails, even as root
    std::string err;
    // "1" is a valid port number, so the run gets past the argument check and fails on the file.
    int status = run_server_once({"1"}, dir.path, 10s, nullptr, &err);
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("Errore Permessi FILE\n"), std::string::npos) << err;
}

TEST(Startup, UnopenableAccountFileIsFatalAndLogged) {
    TempDir dir;
    // Only the account file is blocked. The log can still be opened, so the error must reach it as
    // well as stderr.
    std::filesystem::create_directory(dir.path + "/utenti.txt");
    std::string err;
    int status = run_server_once({"1"}, dir.path, 10s, nullptr, &err);
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("Errore Permessi FILE\n"), std::string::npos) << err;
    EXPECT_EQ(last_line(read_file(dir.path + "/log.txt")), "Errore Permessi FILE\n");
}

TEST(Startup, PortInUseIsFatal) {
    PortHolder held;
    TempDir dir;
    std::string err;
    int status = run_server_once({std::to_string(held.port)}, dir.path, 10s, nullptr, &err);
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("Unable to bind\n"), std::string::npos) << err;
    EXPECT_EQ(last_line(read_file(dir.path + "/log.txt")), "Unable to bind\n");
}

TEST(Startup, StartLineAndConnectionLine) {
    ServerProcess server;
    const std::string port = std::to_string(server.port());
    EXPECT_EQ(lines_matching(server.log(), "The server is up on " + port + " port Date: " + kData), 1) << server.log();
    ProtocolClient c(server.port());
    // The client's own local port ties the log line to this connection. The dots and parentheses
    // are special in a regex, hence re_quote below.
    const std::string line = "Nuova Connessione Da : (127.0.0.1," + std::to_string(c.local_port()) + ")";
    EXPECT_TRUE(wait_for_line(server, re_quote(line), 5s)) << server.log();
    EXPECT_EQ(server.accounts(), "");
}

// A port argument that is not 1 to 65535 in plain digits gets the usage
// message and status 1 before either file is opened: the directory stays
// empty, and nothing listens on the port the text might once have meant.
TEST(Startup, BadPortIsRefusedBeforeAnyFileIsOpened) {
    PortHolder held;  // a real port the malformed texts below are built around
    const std::string p = std::to_string(held.port);
    // Several texts would reach the held port under a laxer parser: one that stops at the first
    // non-digit, skips leading blanks or cuts to 16 bits. With port 40000, the sum is 105536,
    // whose low 16 bits are 40000 again.
    const std::vector<std::string> casi = {
        "abc",       "",           "0",     "65536",  "70000", "99999", "-1",    "-" + p,
        "127.0.0.1", p + ".0.0.1", " " + p, "\t" + p, p + " ", "+" + p, p + "x", std::to_string(held.port + 65536),
        "0x1388"};
    for (const std::string& arg : casi) {
        SCOPED_TRACE("'" + arg + "'");
        // A new directory for each text, so the emptiness check covers this run alone.
        TempDir dir;
        std::string out, err;
        int status = run_server_once({arg}, dir.path, 10s, &out, &err);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(err.rfind(kUso, 0), 0u) << err;
        EXPECT_EQ(out, "");
        EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << "files were created for a refused port";
    }
}

// Leading zeros are still the decimal number they spell.
TEST(Startup, PortWithLeadingZerosListensOnThatPort) {
    std::unique_ptr<ServerProcess> server;
    ServerOptions options;
    for (int attempt = 0; attempt < 5 && !server; ++attempt) {
        {
            // The inner scope ends the probe before the real server starts; otherwise the two
            // would compete for the port.
            ServerProcess probe;  // finds a free port, then gives it back
            options.port = probe.port();
        }
        options.port_arg = "00" + std::to_string(options.port);
        try {
            server = std::make_unique<ServerProcess>(options);
        } catch (const std::exception&) {
            // Another test took the port in the meantime: try another one.
        }
    }
    // Stops here if all five attempts failed, before the pointer is used.
    ASSERT_TRUE(server);
    EXPECT_TRUE(serves(options.port));
    // The start line repeats the argument as typed, zeros included, so the match is on port_arg
    // and not on the number.
    EXPECT_EQ(
        lines_matching(server->log(), re_quote("The server is up on " + options.port_arg + " port Date: ") + kData), 1);
}

TEST(Startup, RestartAppendsToTheSameLog) {
    TempDir dir;
    std::string first_log;
    {
        ServerProcess first(dir.path);
        ASSERT_TRUE(registra_su_porta(first.port(), "anna", "pw1"));
        // The log is copied only once the registration line is in it, so the prefix check below
        // covers that line too.
        ASSERT_TRUE(first.wait_for_log("Nuovo utente registrato con anna", 5s));
        first_log = first.log();
    }
    ServerProcess second(dir.path);
    EXPECT_EQ(second.log().rfind(first_log, 0), 0u);
    EXPECT_EQ(count_of(second.log(), "The server is up on "), 2);
    ProtocolClient c(second.port());
    // The second process can know this account only from the file the first one left.
    EXPECT_EQ(c.login("anna", "pw1"), 'y');
}

namespace {

// Sockets of the port in TIME-WAIT, from the kernel's tables of both families.
int time_wait_on_port(int port) {
    char hex[8];
    snprintf(hex, sizeof hex, ":%04X", port);
    int n = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream righe(read_file(table));
        std::string riga;
        while (std::getline(righe, riga)) {
            std::istringstream campi(riga);
            std::string numero, locale, remoto, stato;
            campi >> numero >> locale >> remoto >> stato;
            const bool sulla_porta = locale.size() > 5 && locale.compare(locale.size() - 5, 5, hex) == 0;
            if (sulla_porta && stato == "06") ++n;
        }
    }
    return n;
}

// A free port below the kernel's range for outgoing connections (32768 and
// up by default): once the first server is gone, no other program's client
// can be given this port as its own end and hold it against the restart.
int free_port_below_the_ephemeral_range() {
    std::mt19937 caso(std::random_device{}());
    const int inizio = 20000 + static_cast<int>(caso() % 12000);
    for (int i = 0; i < 12000; ++i) {
        const int porta = 20000 + (inizio - 20000 + i) % 12000;
        const int s = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0) break;
        int no = 0;
        setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_any;
        a.sin6_port = htons(static_cast<uint16_t>(porta));
        const bool libera = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(s);
        if (libera) return porta;
    }
    throw std::runtime_error("no free port below the ephemeral range");
}

}  // namespace

// A server stopped while players were connected leaves their connections in
// TIME-WAIT on its port; started again at once on that port, it binds and
// serves. A second server on a port that one still listens on is refused.
TEST(Startup, RestartBindsPastTimeWaitButNotPastALiveListener) {
    TempDir dir;
    ServerOptions options;
    options.dir = dir.path;
    options.port = free_port_below_the_ephemeral_range();
    options.port_arg = std::to_string(options.port);
    {
        ServerProcess first(options);
        std::vector<std::unique_ptr<ProtocolClient>> connessi;
        for (int i = 0; i < 4; ++i) {
            connessi.push_back(std::make_unique<ProtocolClient>(first.port()));
            ASSERT_EQ(connessi.back()->registra("riavvio" + std::to_string(i), "pw"), 'y');
        }
        // The server goes first, so its side of each connection waits in TIME-WAIT.
        ASSERT_EQ(first.signal_and_wait(SIGKILL, 10s), 128 + SIGKILL);
    }
    // The kernel turns the server's side into TIME-WAIT once the client's FIN
    // is processed, which on a loaded machine may come a moment after close.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (time_wait_on_port(options.port) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    ASSERT_GT(time_wait_on_port(options.port), 0) << "no connection in TIME-WAIT: the test shows nothing";
    ServerProcess second(options);
    EXPECT_TRUE(serves(options.port));

    TempDir other;
    std::string err;
    EXPECT_EQ(run_server_once({options.port_arg}, other.path, 10s, nullptr, &err), 1);
    EXPECT_NE(err.find("Unable to bind\n"), std::string::npos) << err;
    EXPECT_TRUE(serves(options.port));
}

class IgnoredSignal : public testing::TestWithParam<int> {};

TEST_P(IgnoredSignal, LeavesTheServerRunningAndAccepting) {
    ServerProcess server;
    // Here -1 means that the server had not exited when the wait ran out.
    EXPECT_EQ(server.signal_and_wait(GetParam(), 300ms), -1);
    EXPECT_TRUE(server.running());
    EXPECT_TRUE(serves(server.port()));
}

// The abbreviated name, such as "TERM" for SIGTERM, becomes the test's suffix in place of an
// index.
INSTANTIATE_TEST_SUITE_P(Signals, IgnoredSignal, testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGABRT, SIGPIPE),
                         [](const testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

TEST(Signals, InterruptWithNobodyConnectedEndsWithStatusZero) {
    ServerProcess server;
    EXPECT_EQ(server.signal_and_wait(SIGINT, 5s), 0);
}

TEST(Signals, InterruptStopsAcceptingButServesOpenConnections) {
    ServerProcess server;
    ProtocolClient c(server.port());
    // Waits until the server has accepted the connection. An interrupt sent earlier could find it
    // still queued and not yet open.
    ASSERT_TRUE(wait_for_line(server, R"(Nuova Connessione Da : .*)", 5s));
    EXPECT_EQ(server.signal_and_wait(SIGINT, 500ms), -1);
    EXPECT_TRUE(server.running());
    // New clients are no longer served: either refused or never answered.
    bool served = false;
    // A refused connection throws, while one that is merely queued by the kernel gets no bytes
    // within 500 ms. Both leave served false.
    try {
        ProtocolClient late(server.port());
        late.send_raw("alate:x\n");
        served = !late.read_some(1, 500ms).empty();
    } catch (const std::exception&) {
    }
    EXPECT_FALSE(served);
    // The open connection still works, after a second interrupt too.
    EXPECT_EQ(c.registra("dopo", "x"), 'y');
    kill(server.pid(), SIGINT);
    EXPECT_EQ(c.registra("dopo2", "x"), 'y');
    EXPECT_TRUE(server.running());
    // Closing the last open connection lets the interrupted server finish, with status 0.
    c.send_raw("c");
    EXPECT_EQ(server.wait_exit(5s), 0) << server.err();
}

TEST(Signals, InterruptsDoNotEndAPlayersHandler) {
    ServerProcess server;
    GiocatoreDiProva g;
    ASSERT_TRUE(entra(server.port(), g, "resiste"));
    for (int i = 0; i < 5; ++i) {
        kill(server.pid(), SIGINT);
        // Pending signals of the same kind merge into one, so the pause gives each interrupt time
        // to be delivered separately.
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(server.running());
    EXPECT_GE(g->time_reply(), 0);
    // The player has not moved, so the expected line still holds its spawn position.
    EXPECT_EQ(g->users_info(), users_info_line("resiste", g.r, g.c, '0'));
}
