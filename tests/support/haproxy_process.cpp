/*
 * Keeps one haproxy child alive for a test, in front of a world's port. The constructor picks a
 * port, forks the child and polls the kernel's socket table until that port is listening; when a
 * try fails it ends the child and starts again with another port. All tries share one temporary
 * directory, where the child's stderr goes, and each start truncates that file, so err() shows the
 * latest try. The destructor ends the child first and removes the directory after it.
 */
#include "haproxy_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "server_process.h"

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// A port of 127.0.0.1 that was free a moment ago.
int porta_libera() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) throw std::runtime_error("socket() for a free port failed");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t lung = sizeof a;
    // The port is still 0 here, so bind lets the kernel choose one and getsockname reads the
    // choice back.
    const bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    getsockname(s, reinterpret_cast<sockaddr*>(&a), &lung) == 0;
    // Closing gives the port up again, so haproxy can bind it, but so can anyone else until then.
    close(s);
    if (!ok) throw std::runtime_error("could not find a free port");
    return ntohs(a.sin_port);
}

// Whether something listens on 127.0.0.1:port, read from /proc/net/tcp
// rather than by connecting, which the proxy would relay to the world.
bool in_ascolto(int port) {
    char segno[32];
    // The table shows the port in upper-case hex: 8080 is looked for as "0100007F:1F90
    // 00000000:0000 0A", where 0A is the listening state.
    std::snprintf(segno, sizeof segno, "0100007F:%04X 00000000:0000 0A", static_cast<unsigned>(port));
    return read_file("/proc/net/tcp").find(segno) != std::string::npos;
}

pid_t avvia(const std::string& bin, const std::string& dir, int port, int world_port) {
    std::vector<std::string> args = {bin, "-db", "-f", HAPROXY_CFG};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string fronte = "127.0.0.1:" + std::to_string(port);
    const std::string mondo = "127.0.0.1:" + std::to_string(world_port);
    const std::string err = dir + "/haproxy.stderr";
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int n = open("/dev/null", O_RDWR);
        if (e < 0 || n < 0 || chdir(dir.c_str()) != 0) _exit(127);
        dup2(n, 0), dup2(n, 1), dup2(e, 2);
        close_range(3, ~0U, 0);
        // A blocked signal stays blocked across exec, and a blocked SIGTERM would leave the
        // destructor waiting for its deadline.
        sigset_t vuoto;
        sigemptyset(&vuoto);
        sigprocmask(SIG_SETMASK, &vuoto, nullptr);
        setenv("TESORO_FRONTE", fronte.c_str(), 1);
        setenv("TESORO_MONDO", mondo.c_str(), 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

}  // namespace

std::string haproxy_bin() {
    for (const char* p : {"/usr/sbin/haproxy", "/usr/bin/haproxy"})
        if (access(p, X_OK) == 0) return p;
    return "";
}

HaproxyProcess::HaproxyProcess(int world_port) {
    const std::string bin = haproxy_bin();
    if (bin.empty()) throw std::runtime_error("haproxy is not installed");
    dir_ = make_temp_dir();
    // A port taken by someone else between the choice and haproxy's bind
    // ends haproxy at start: another port is tried.
    for (int prova = 0; prova < 5; ++prova) {
        port_ = porta_libera();
        pid_ = avvia(bin, dir_, port_, world_port);
        // The 10 seconds start afresh with every try.
        const auto scadenza = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < scadenza) {
            if (in_ascolto(port_)) return;
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The result is 0 only while the child still runs. After the break above it is already
        // reaped, so the call fails and no signal goes to a pid that is no longer ours.
        if (waitpid(pid_, nullptr, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    // Read before the directory goes, since the text lives in a file inside it.
    const std::string errore = err();
    std::filesystem::remove_all(dir_);
    throw std::runtime_error("haproxy did not listen: " + errore);
}

HaproxyProcess::~HaproxyProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        const auto scadenza = Clock::now() + std::chrono::seconds(5);
        while (waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (Clock::now() >= scadenza) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // With an error code the removal reports a file system error there instead of throwing, which
    // a destructor must not do.
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::string HaproxyProcess::err() const { return read_file(dir_ + "/haproxy.stderr"); }

}  // namespace testsupport
