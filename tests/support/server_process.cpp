/*
 * Runs the server binary as a child process and observes it through files: its log, its accounts
 * file and the captures of its two output streams. spawn_server prepares everything and forks,
 * launch waits for the start line in the log, and start picks ports and cleans up after a failure.
 * pid_, reaped_ and status_ describe the current child; reap is where they record its end, and
 * after that the pid must not be signalled, since the system may give the number to another
 * process. run_server_once covers runs expected to end by themselves, with its own wait loop. The
 * last part turns the newest map printed in the log into a MapDump.
 */
#include "server_process.h"

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPoll = std::chrono::milliseconds(20);
constexpr auto kStartDeadline = std::chrono::seconds(10);
constexpr int kBindRetries = 5;

// A missing file counts as 0 bytes, which is what launch needs when no log exists yet.
std::size_t file_size(const std::string& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<std::size_t>(size);
}

// Follows the shell's convention: exit(3) gives 3, death by SIGKILL (9) gives 137.
int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// What the forked child needs, prepared before the fork so that the child
// only makes system calls.
struct Launch {
    std::string workdir, out_path, err_path, bin = SERVER_BIN;
    std::vector<std::string> args;
    long max_fds = 0;
    // Used only when max_fds is set; at 0 the soft limit equals max_fds. For the other numeric
    // fields here 0 means leave things as inherited.
    long soft_fds = 0;
    long max_threads = 0;
    uid_t uid = 0;
    std::vector<std::string> env;
};

// The name of a "NAME=value" pair, "=" included.
std::string nome_variabile(const std::string& coppia) { return coppia.substr(0, coppia.find('=') + 1); }

// The server's environment: the test's own with the pairs the test gave in
// place of those of the same names, and a grace time of one second for
// dropped players unless the test chose one (TESORO_GRACE_S), so that a
// test of what a drop leaves behind waits one second, not a minute.
std::vector<std::string> ambiente_server(const std::vector<std::string>& scelte = {}) {
    std::vector<std::string> env;
    auto scelta = [&scelte](const std::string& coppia) {
        for (const std::string& s : scelte)
            if (nome_variabile(s) == nome_variabile(coppia)) return true;
        return false;
    };
    // Inherited pairs whose name was chosen are left out before the chosen ones are added: with
    // "A=1" chosen, an inherited "A=0" is dropped, so the server does not find two values for one
    // name.
    for (char** e = environ; *e != nullptr; ++e)
        if (!scelta(*e)) env.emplace_back(*e);
    env.insert(env.end(), scelte.begin(), scelte.end());
    bool grazia = false;
    // Searches the merged list, so a grace time inherited from the test's own environment also
    // counts as chosen.
    for (const std::string& e : env)
        if (e.rfind("TESORO_GRACE_S=", 0) == 0) grazia = true;
    if (!grazia) env.emplace_back("TESORO_GRACE_S=1");
    return env;
}

// In the forked child: a clean signal state, no inherited descriptors but the
// three standard ones, output to the two capture files, then the server.
[[noreturn]] void exec_server(const Launch& l, char* const* argv, char* const* envp) {
    // A blocked mask and ignored signals both survive execve, so without these resets the server
    // could start deaf to the signals a test sends it.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGPIPE, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGABRT}) signal(sig, SIG_DFL);
    setpgid(0, 0);  // a Ctrl-C typed at the test's terminal does not reach the server
    if (chdir(l.workdir.c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    // Opened before the change of user below, so a server running as another user still writes
    // through descriptors it could not open itself. O_TRUNC empties the captures at each launch,
    // so err() speaks of the latest attempt only.
    int out = open(l.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(l.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Comes after the dup2 calls, as it also closes the three originals when they lie above 2. An
    // inherited socket left open here would keep a test's connection alive after the test closed
    // its end.
    close_range(3, ~0U, 0);
    if (l.max_fds > 0) {
        // Set while the process still has the test's privileges, since raising a hard limit needs
        // them. With soft_fds 64 and max_fds 256 the server starts at 64 and may raise itself to
        // 256.
        rlimit lim{static_cast<rlim_t>(l.soft_fds > 0 ? l.soft_fds : l.max_fds), static_cast<rlim_t>(l.max_fds)};
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    if (l.uid != 0) {
        // The order is fixed: once setuid has given up root, the groups can no longer be changed.
        // The uid serves as group id too.
        if (setgroups(0, nullptr) != 0 || setgid(l.uid) != 0 || setuid(l.uid) != 0) _exit(125);
    }
    if (l.max_threads > 0) {
        // This limit counts the processes and threads of the whole real user, not just this
        // server's, and does not hold back root.
        rlimit lim{static_cast<rlim_t>(l.max_threads), static_cast<rlim_t>(l.max_threads)};
        setrlimit(RLIMIT_NPROC, &lim);
    }
    execve(l.bin.c_str(), argv, envp);
    // Reached only when execve fails. _exit skips the exit handlers and buffered output copied
    // from the test process. The codes tell the stages apart: 125 for the user change, 126 for
    // directory or files, 127 for the program.
    _exit(127);
}

pid_t spawn_server(const std::string& workdir, const std::string& out_path, const std::string& err_path,
                   const std::vector<std::string>& args, long max_fds, long soft_fds = 0, long max_threads = 0,
                   uid_t uid = 0, const std::string& bin = SERVER_BIN, const std::vector<std::string>& env = {}) {
    Launch l{workdir, out_path, err_path, bin, args, max_fds, soft_fds, max_threads, uid, ambiente_server(env)};
    // These arrays point into the strings of l, which must not be changed or moved after this; the
    // child finds them at the same addresses in its copy of memory.
    std::vector<char*> argv;
    argv.push_back(l.bin.data());
    for (auto& a : l.args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : l.env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) exec_server(l, argv.data(), envp.data());
    return pid;
}

}  // namespace

// A port that was free a moment ago on every address: bind to port 0 of the
// wildcard of both families, as the server binds, read the port, close. A
// port picked on 127.0.0.1 alone may still be held on another address (the
// local end of a test's own client connection), where the server's bind
// then fails.
int free_port() {
    int s = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s >= 0) {
        int no = 0;
        // With IPV6_V6ONLY off, one bind claims the port in both families, so a port in use in
        // either is not picked.
        setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        addr.sin6_addr = in6addr_any;
        socklen_t len = sizeof(addr);
        if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            // From here nothing reserves the port, and another process may take it before the
            // server binds; start tries other ports for that case.
            close(s);
            return ntohs(addr.sin6_port);
        }
        close(s);
    }
    // Reached when IPv6 is not available or its bind failed; then the IPv4 wildcard alone decides.
    s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) throw std::runtime_error("socket() for a free port failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof(addr);
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(s);
        throw std::runtime_error("could not find a free port");
    }
    close(s);
    return ntohs(addr.sin_port);
}

// A file that cannot be opened reads as empty, so callers can poll for one the server has not
// created yet.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// mkdtemp writes the final name into the array, which is why tmpl is not a pointer to a literal.
// The directory is open to its owner only.
std::string make_temp_dir() {
    char tmpl[] = "/tmp/tesoro-test.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

ReachableCopy::ReachableCopy(const std::string& program) : dir_(make_temp_dir()) {
    namespace fs = std::filesystem;
    path_ = dir_ + "/" + fs::path(program).filename().string();
    std::error_code ec;
    fs::copy_file(program, path_, ec);
    // Mode 0711: other users can pass through the directory to a name they know, but not list it.
    // The program itself gets 0755. Each step runs only if the one before it succeeded, so ec
    // keeps the first error.
    if (!ec) fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec, ec);
    if (!ec)
        fs::permissions(path_,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec,
                        ec);
    if (ec) {
        // The destructor does not run for a constructor that throws, so the directory is removed
        // here.
        fs::remove_all(dir_, ec);
        throw std::runtime_error("could not copy " + program + " where every user reaches it");
    }
}

ReachableCopy::~ReachableCopy() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

// Counts matches that do not overlap: "aa" is found once in "aaa". An empty needle has to be
// turned away, since pos would never advance and the loop would not end.
int count_of(const std::string& text, const std::string& needle) {
    if (needle.empty()) return 0;
    int n = 0;
    for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + needle.size())) ++n;
    return n;
}

ServerProcess::ServerProcess() { start(ServerOptions{}); }

ServerProcess::ServerProcess(const std::string& dir) {
    ServerOptions options;
    options.dir = dir;
    start(options);
}

ServerProcess::ServerProcess(const ServerOptions& options) { start(options); }

void ServerProcess::start(const ServerOptions& options) {
    if (options.dir.empty()) {
        dir_ = make_temp_dir();
        made_dir_ = true;
    } else {
        dir_ = options.dir;
    }
    if (options.uid != 0 && chown(dir_.c_str(), options.uid, options.uid) != 0)
        throw std::runtime_error("could not give the directory to the server's user");
    // Another user may have no access to the directory the binary was built in, so launch runs
    // this copy instead.
    if (options.uid != 0) bin_copy_ = std::make_unique<ReachableCopy>(SERVER_BIN);
    try {
        // An explicit argument goes to the server as it stands and gets a single try; port_ is
        // then whatever the options say, not parsed from the text.
        if (!options.port_arg.empty()) {
            port_ = options.port;
            if (!launch(options.port_arg, options))
                throw std::runtime_error("server did not start with argument " + options.port_arg + ": " + err());
            return;
        }
        for (int attempt = 0; attempt < kBindRetries; ++attempt) {
            port_ = free_port();
            if (launch(std::to_string(port_), options)) return;
            // Only a failed bind is worth another port; another error would most likely come back
            // the same, so it ends the loop and err() goes into the exception.
            if (err().find("Unable to bind") == std::string::npos) break;
        }
        throw std::runtime_error("server did not start: " + err());
    } catch (...) {
        // Does the destructor's work, since a throwing constructor never gets there. The test on
        // pid_ matters: kill with -1 would signal every process the test may signal. A directory
        // given by the caller is kept.
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            reap(true);
        }
        if (made_dir_) std::filesystem::remove_all(dir_);
        throw;
    }
}

// Starts one process and waits for its start line; false if it ended first or
// the deadline passed (the process is then killed).
bool ServerProcess::launch(const std::string& port_arg, const ServerOptions& options) {
    // Taken before the server starts, so a start line from an earlier run in the same directory
    // does not count: with 500 bytes already in the log, the search begins at offset 500.
    log_offset_ = file_size(dir_ + "/log.txt");
    reaped_ = false;
    status_ = -1;
    pid_ = spawn_server(dir_, dir_ + "/" + kOutFile, dir_ + "/" + kErrFile, {port_arg}, options.max_fds,
                        options.soft_fds, options.max_threads, options.uid,
                        bin_copy_ ? bin_copy_->path() : std::string(SERVER_BIN), options.env);
    const std::string start_line = "The server is up on " + port_arg + " port";
    const auto deadline = Clock::now() + kStartDeadline;
    while (Clock::now() < deadline) {
        std::string text = log();
        if (text.size() > log_offset_ && text.find(start_line, log_offset_) != std::string::npos) return true;
        // running() also collects the exit status, so a server that ended early leaves no zombie
        // when start launches the next one.
        if (!running()) return false;
        std::this_thread::sleep_for(kPoll);
    }
    kill(pid_, SIGKILL);
    // Blocks until the killed process is gone; only then may pid_ be replaced by another launch.
    reap(true);
    return false;
}

ServerProcess::~ServerProcess() {
    // The process must be dead before the directory goes, or it could create files there during
    // the removal.
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        reap(true);
    }
    if (made_dir_) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

// Collects the exit status once and remembers it, because the system gives it out only once. True
// means the process has ended; false means it still runs, was never started or could not be waited
// for. With block false it returns at once.
bool ServerProcess::reap(bool block) const {
    if (reaped_) return true;
    if (pid_ <= 0) return false;
    int status = 0;
    pid_t r;
    do {
        // A signal caught by the test interrupts waitpid; trying again keeps that from being taken
        // for a server still running.
        r = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) {
        reaped_ = true;
        status_ = decode_status(status);
        return true;
    }
    return false;
}

int ServerProcess::port() const { return port_; }
pid_t ServerProcess::pid() const { return pid_; }
const std::string& ServerProcess::dir() const { return dir_; }
std::string ServerProcess::log() const { return read_file(dir_ + "/log.txt"); }
std::string ServerProcess::accounts() const { return read_file(dir_ + "/utenti.txt"); }
std::string ServerProcess::out() const { return read_file(dir_ + "/" + kOutFile); }
std::string ServerProcess::err() const { return read_file(dir_ + "/" + kErrFile); }

// Counts over the whole log, so in a reused directory lines from earlier runs are included in
// count. The log is looked at before the clock, so even a deadline of 0 gets one look.
bool ServerProcess::wait_for_log(const std::string& needle, std::chrono::milliseconds deadline, int count) const {
    const auto until = Clock::now() + deadline;
    while (true) {
        if (count_of(log(), needle) >= count) return true;
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(kPoll);
    }
}

bool ServerProcess::wait_for_out(const std::string& needle, std::chrono::milliseconds deadline) const {
    const auto until = Clock::now() + deadline;
    while (true) {
        if (out().find(needle) != std::string::npos) return true;
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(kPoll);
    }
}

// A process already collected is not signalled; its stored status is returned instead.
int ServerProcess::signal_and_wait(int sig, std::chrono::milliseconds deadline) {
    if (!reaped_ && pid_ > 0) kill(pid_, sig);
    return wait_exit(deadline);
}

int ServerProcess::wait_exit(std::chrono::milliseconds deadline) {
    const auto until = Clock::now() + deadline;
    while (!reap(false)) {
        // At the deadline the process is left running, and a later call can go on waiting for it.
        if (Clock::now() >= until) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

// Not a pure query: when the process has ended, this call collects its status, which wait_exit
// then returns without waiting.
bool ServerProcess::running() const { return pid_ > 0 && !reap(false); }

int run_server_once(const std::vector<std::string>& args, const std::string& dir, std::chrono::milliseconds deadline,
                    std::string* out, std::string* err, const std::vector<std::string>& env) {
    // The captures go to a directory apart from dir, so a test can check what the server itself
    // left in dir.
    const std::string capture = make_temp_dir();
    const std::string out_path = capture + "/stdout";
    const std::string err_path = capture + "/stderr";
    pid_t pid = spawn_server(dir, out_path, err_path, args, 0, 0, 0, 0, SERVER_BIN, env);
    const auto until = Clock::now() + deadline;
    int status = 0;
    int result = -1;
    while (true) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            result = decode_status(status);
            break;
        }
        if (Clock::now() >= until) {
            // A run stopped here returns -1, not the 137 of a server killed by someone else. The
            // blocking waitpid ensures that the server has finished writing before the captures
            // are read.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (out) *out = read_file(out_path);
    if (err) *err = read_file(err_path);
    std::error_code ec;
    std::filesystem::remove_all(capture, ec);
    return result;
}

namespace {

bool is_dash_line(const std::string& line) { return line == std::string(21, '-'); }

// A bar, one character per column, a bar. The cells are not checked, only the length and both
// ends.
bool is_row_line(const std::string& line) {
    return line.size() == static_cast<std::size_t>(protocol::COLONNE) + 2 && line.front() == '|' && line.back() == '|';
}

// A final newline adds no empty line, but empty lines between others are kept: "a\n\nb" gives "a",
// "" and "b", while "a\n" gives just "a".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Fills the dump from one row line per map row and checks that every special cell is there once.
void read_cells(MapDump& dump, const std::vector<std::string>& rows) {
    int tesori = 0;
    int indizi[4] = {0, 0, 0, 0};
    for (int r = 0; r < protocol::RIGHE; ++r) {
        for (int c = 0; c < protocol::COLONNE; ++c) {
            // The + 1 steps over the left bar. The caller must pass RIGHE rows that is_row_line
            // accepted, as nothing is checked here.
            char cell = rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c) + 1];
            dump.cells[r][c] = cell;
            if (cell == protocol::CELLA_TESORO) {
                dump.tesoro_r = r;
                dump.tesoro_c = c;
                ++tesori;
            } else if (cell >= '0' && cell <= '3') {
                // The digit is the index: '2' - '0' is 2. If a clue appears twice, the later
                // position stays, but its count of 2 makes ok false.
                dump.indizio_r[cell - '0'] = r;
                dump.indizio_c[cell - '0'] = c;
                ++indizi[cell - '0'];
            }
        }
    }
    dump.ok = tesori == 1 && indizi[0] == 1 && indizi[1] == 1 && indizi[2] == 1 && indizi[3] == 1;
}

}  // namespace

// The dump's writes may be interleaved with other threads' log lines, so lines
// that are neither a dash line nor a row line are skipped.
MapDump last_map_dump(const std::string& log) {
    MapDump dump{};
    dump.ok = false;
    dump.tesoro_r = dump.tesoro_c = -1;
    // -1 marks a position not found, since 0 is a valid row and column.
    for (int i = 0; i < 4; ++i) dump.indizio_r[i] = dump.indizio_c[i] = -1;
    // The last header wins, so after several maps the newest one is read.
    const auto header = log.rfind("Nuova mappa generata in data ");
    if (header == std::string::npos) return dump;
    std::vector<std::string> rows;
    bool opened = false;
    for (const auto& line : lines_of(log.substr(header))) {
        if (!opened) {
            // Everything up to and including the first dash line is passed over, so a row-like
            // line before the frame is not taken for part of the map.
            opened = is_dash_line(line);
            continue;
        }
        if (rows.size() == static_cast<std::size_t>(protocol::RIGHE)) {
            if (is_dash_line(line)) break;
            continue;
        }
        if (is_row_line(line)) rows.push_back(line);
    }
    // Too few rows, as when the server is still writing the map, gives a dump with ok false and
    // all positions -1.
    if (rows.size() != static_cast<std::size_t>(protocol::RIGHE)) return dump;
    read_cells(dump, rows);
    return dump;
}

}  // namespace testsupport

namespace testsupport {

std::unique_ptr<ServerProcess> restart_on(const std::string& dir, int port) {
    ServerOptions stessa;
    stessa.dir = dir;
    stessa.port = port;
    stessa.port_arg = std::to_string(port);
    // With port_arg set the constructor makes one attempt, so the repeats happen here: up to 50,
    // with 100 ms after each failure, which is at least 5 seconds for the old server's port to
    // come free. As dir was given by the caller, a failed attempt does not remove it. After the
    // last failure the result is null, not an exception.
    for (int prova = 0; prova < 50; ++prova) {
        try {
            return std::make_unique<ServerProcess>(stessa);
        } catch (const std::exception&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    return nullptr;
}

}  // namespace testsupport
