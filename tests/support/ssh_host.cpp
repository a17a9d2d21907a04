/*
 * Gives a test a real sshd on a loopback port whose throwaway account leads to a game server. The
 * SshHost constructor starts the game server, installs the account through setup.sh, makes a host
 * key and launches sshd; the destructor stops sshd first and uninstalls afterwards. Short-lived
 * tools go through run_program, which bounds their run time and merges their output, while sshd is
 * forked directly and followed through its pid and its log file. Account names end in the pid of
 * the test process, so a later run can tell leftovers from accounts still in use.
 */
#include "ssh_host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace sshtest {

namespace {

constexpr const char* kSshd = "/usr/sbin/sshd";
constexpr const char* kSsh = "/usr/bin/ssh";
constexpr const char* kSshKeygen = "/usr/bin/ssh-keygen";
// Shared by test_account and remove_stale_test_accounts: an account with this prefix and a dead
// pid at its end gets deleted, so no real account may be named this way.
constexpr const char* kAccountPrefix = "tesoro-it-";

// Follows the shell's convention: exit code 3 gives 3, death by SIGKILL (9) gives 137. Results are
// never negative for an ended process, which leaves -1 free to mean failure.
int status_of(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

// Signal 0 delivers nothing and only checks that the pid exists; EPERM means it exists but belongs
// to another user. A zombie still counts as alive until its parent reaps it.
bool alive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// Waits for a child to end (polling every 20 ms up to the deadline); its status or -1.
int wait_child(pid_t pid, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        int raw = 0;
        const pid_t r = waitpid(pid, &raw, WNOHANG);
        if (r == pid) return status_of(raw);
        if (r < 0) return -1;
        // Checked after waitpid, so even a zero deadline looks at the child once. At the deadline
        // the child is neither killed nor reaped; the caller must do both.
        if (std::chrono::steady_clock::now() >= end) return -1;
        std::this_thread::sleep_for(20ms);
    }
}

}  // namespace

// Binds to port 0 so that the kernel picks a port, then reads the choice back. The port is
// released on return and another process may take it, so callers must be ready to retry. Returns 0
// on failure.
int free_loopback_port() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

namespace {

// The parent pid and the uid of a process, from /proc; false when it is gone.
bool process_info(pid_t pid, pid_t* ppid, uid_t* uid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // A process can end between the listing of /proc and this open, so a missing file is a normal
    // outcome.
    if (!status) return false;
    std::string line;
    bool got_ppid = false, got_uid = false;
    while (std::getline(status, line)) {
        if (line.rfind("PPid:", 0) == 0) got_ppid = std::sscanf(line.c_str() + 5, "%d", ppid) == 1;
        // The line holds four ids, real uid first; sscanf stops after that one, so the match is on
        // the real uid.
        if (line.rfind("Uid:", 0) == 0) got_uid = std::sscanf(line.c_str() + 4, "%u", uid) == 1;
    }
    return got_ppid && got_uid;
}

std::vector<pid_t> all_pids() {
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        // Only the entries of /proc made up entirely of digits are processes; names such as "self"
        // or "meminfo" are skipped before stol could throw on them.
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
            pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return pids;
}

// The processes whose parent is pid.
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> out;
    for (pid_t p : all_pids()) {
        pid_t ppid = 0;
        uid_t uid = 0;
        if (process_info(p, &ppid, &uid) && ppid == pid) out.push_back(p);
    }
    return out;
}

}  // namespace

// An empty result means the test can go ahead; any other text is the reason it cannot.
std::string no_sshd() {
    if (access(kSshd, X_OK) != 0) return std::string("needs ") + kSshd + " (Debian's openssh-server)";
    return "";
}

std::string cannot_run() {
    if (geteuid() != 0) return "needs root: it creates an SSH account and runs sshd";
    for (const char* tool : {kSshd, kSsh, kSshKeygen})
        if (access(tool, X_OK) != 0)
            return std::string("needs ") + tool + " (Debian's openssh-server and openssh-client)";
    return "";
}

// NOLINTNEXTLINE(readability-function-size): the child's set-up, the input and the bounded read share the pipes
int run_program(const std::vector<std::string>& argv, const std::string& input, std::string* out,
                std::chrono::milliseconds deadline) {
    int in_pipe[2], out_pipe[2];
    // Close-on-exec drops the original pipe ends at execv, while the dup2 copies on 0, 1 and 2
    // stay open. Without it the program would hold the write end of its own input and never see
    // end of file.
    if (pipe2(in_pipe, O_CLOEXEC) != 0) return -1;
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        close(in_pipe[0]);
        close(in_pipe[1]);
        return -1;
    }
    // Built before the fork, so the child has nothing to allocate. The pointers refer to the
    // strings in argv, which outlive the call.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(out_pipe[1], 2);
        // The signal mask survives execv, so signals blocked in the test process would otherwise
        // stay blocked in the program.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(args[0], args.data());
        // _exit leaves the stdio buffers and exit handlers copied from the parent alone; 127 is
        // the shell's code for a command that could not be run.
        _exit(127);
    }
    close(in_pipe[0]);
    // While the parent held this end open, the read loop below could never reach end of file.
    close(out_pipe[1]);
    if (pid < 0) {
        close(in_pipe[1]);
        close(out_pipe[0]);
        return -1;
    }
    // The input is small (a password line): one write fits in the pipe.
    if (!input.empty()) {
        [[maybe_unused]] const ssize_t written = write(in_pipe[1], input.data(), input.size());
    }
    // Gives the program end of file on its input, also when there was nothing to send.
    close(in_pipe[1]);
    std::string collected;
    const auto end = std::chrono::steady_clock::now() + deadline;
    bool timed_out = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{out_pipe[0], POLLIN, 0};
        // Waits at most 200 ms at a time, or less when less is left: with 50 ms to go it polls for
        // 50. The loop then works out the remaining time again.
        const int ready = poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 200)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        char chunk[4096];
        const ssize_t n = read(out_pipe[0], chunk, sizeof chunk);
        // End of file comes when the last holder of the write end closes it, so a background
        // process that inherited the output keeps this loop going until the deadline.
        if (n <= 0) break;
        collected.append(chunk, static_cast<std::size_t>(n));
    }
    close(out_pipe[0]);
    // Filled on a timeout too, so the caller can report what was printed up to then.
    if (out) *out = collected;
    if (timed_out) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    // A program may close its output before it exits, hence this further wait. It comes on top of
    // the deadline, so a call can last up to 10 s longer.
    const int status = wait_child(pid, 10s);
    if (status < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return status;
}

int run_setup(const std::vector<std::string>& args, const std::string& input, std::string* out) {
    std::vector<std::string> argv{"/bin/sh", std::string(SSH_TOOLS_DIR) + "/setup.sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, input, out);
}

TempDir::TempDir() {
    path = testsupport::make_temp_dir();
    // The game account runs the launcher and the program from here.
    chmod(path.c_str(), 0755);
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

// With tag "a" and pid 4242 the name is "tesoro-it-a4242". A tag must not end in a digit, because
// the stale check reads all the trailing digits as the pid.
std::string test_account(const std::string& tag) { return kAccountPrefix + tag + std::to_string(getpid()); }

void remove_stale_test_accounts() {
    // Names are collected first and deleted after endpwent, so userdel does not change the account
    // database in the middle of the scan.
    std::vector<std::string> stale;
    setpwent();
    while (passwd* pw = getpwent()) {
        const std::string name = pw->pw_name;
        if (name.rfind(kAccountPrefix, 0) != 0) continue;
        // Finds the last character that is not a digit: in "tesoro-it-4242" that is index 9, so
        // the pid is read from index 10. Names with no digits at the end are left alone.
        const std::size_t digits = name.find_last_not_of("0123456789");
        if (digits == std::string::npos || digits + 1 >= name.size()) continue;
        const pid_t owner = static_cast<pid_t>(std::stol(name.substr(digits + 1)));
        // An account whose pid is still in use is kept, which protects test processes running in
        // parallel.
        if (owner != getpid() && !alive(owner)) stale.push_back(name);
    }
    endpwent();
    for (const auto& name : stale) run_program({"/usr/sbin/userdel", name}, "", nullptr, 30s);
}

std::vector<pid_t> processes_of(uid_t uid) {
    std::vector<pid_t> out;
    for (pid_t p : all_pids()) {
        pid_t ppid = 0;
        uid_t owner = 0;
        if (process_info(p, &ppid, &owner) && owner == uid) out.push_back(p);
    }
    return out;
}

namespace {

// Only the environment is passed on; the server otherwise uses the defaults, a fresh directory and
// a free port.
testsupport::ServerOptions opzioni_gioco(const HostOptions& options) {
    testsupport::ServerOptions o;
    o.env = options.game_env;
    return o;
}

}  // namespace

SshHost::SshHost(const HostOptions& options) : game_(opzioni_gioco(options)), account_(test_account()) {
    remove_stale_test_accounts();
    std::vector<std::string> args{"--prefix", root_.path, "--user", account_, "--program", options.program};
    if (options.mondi.empty()) {
        // The game server was started in the initializer list, so its port is already known here.
        args.insert(args.end(), {"--port", std::to_string(game_.port())});
    } else {
        std::string testo = options.mondi;
        // Replaces each 7-character marker with the game port. The search restarts from the
        // beginning, and it ends because the digits put in can never form a new marker.
        for (std::size_t at = testo.find("%PORTA%"); at != std::string::npos; at = testo.find("%PORTA%"))
            testo.replace(at, 7, std::to_string(game_.port()));
        const std::string elenco = root_.path + "/mondi";
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before setup.sh reads it.
        std::ofstream(elenco) << testo;
        chmod(elenco.c_str(), 0644);
        args.insert(args.end(), {"--mondi", elenco});
    }
    std::string input;
    if (options.real_address) args.push_back("--real-address");
    if (!options.shared_password.empty()) {
        args.push_back("--shared-password");
        // The password travels on standard input rather than as an argument, since arguments show
        // up in the process list.
        input = options.shared_password + "\n";
    }
    std::string out;
    installed_ = true;  // even a half-done setup is undone on the way out
    if (run_setup(args, input, &out) != 0) {
        // The destructor does not run for an object whose constructor throws, so the uninstall has
        // to be called here.
        run_setup({"--prefix", root_.path, "--user", account_, "--uninstall"}, "", nullptr);
        throw std::runtime_error("setup.sh failed: " + out);
    }
    const std::string key = root_.path + "/host_key";
    if (run_program({kSshKeygen, "-q", "-t", "ed25519", "-N", "", "-f", key}, "", &out) != 0)
        throw std::runtime_error("ssh-keygen failed: " + out);
    // Each attempt picks a new port, since the previous one may have been taken between its
    // release and sshd's bind.
    for (int attempt = 0; attempt < 5; ++attempt)
        if (start_sshd()) return;
    const std::string log = sshd_log();
    run_setup({"--prefix", root_.path, "--user", account_, "--uninstall"}, "", nullptr);
    throw std::runtime_error("sshd did not start: " + log);
}

SshHost::~SshHost() {
    stop_sshd();
    if (installed_) run_setup({"--prefix", root_.path, "--user", account_, "--uninstall"}, "", nullptr);
}

// Debian's own sshd_config (the drop-in directory first, then its settings),
// with the prefix's drop-in directory, a loopback port and the throwaway key.
void SshHost::write_sshd_config() const {
    std::ofstream config(root_.path + "/sshd_config");
    // sshd keeps the first value it reads for a keyword, so the included drop-ins must come first
    // to win over the settings below.
    config << "Include " << root_.path << "/etc/ssh/sshd_config.d/*.conf\n"
           << "KbdInteractiveAuthentication no\n"
           << "UsePAM yes\n"
           << "X11Forwarding yes\n"
           << "PrintMotd no\n"
           << "AcceptEnv LANG LC_*\n"
           << "Subsystem sftp /usr/lib/openssh/sftp-server\n"
           << "ListenAddress 127.0.0.1\n"
           << "Port " << port_ << "\n"
           << "HostKey " << root_.path << "/host_key\n"
           << "PidFile none\n"
           << "LogLevel VERBOSE\n";
}

bool SshHost::start_sshd() {
    port_ = free_loopback_port();
    if (port_ == 0) return false;
    write_sshd_config();
    const std::string log = root_.path + "/sshd.log";
    const std::string config = root_.path + "/sshd_config";
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) _exit(127);
        // The -e option makes sshd log to standard error, so these redirections are what fill
        // sshd.log, which the start check and the log waits read.
        dup2(fd, 1);
        dup2(fd, 2);
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Ignored signals stay ignored across exec; restoring the defaults lets sshd start with
        // normal handling whatever the test process had set.
        for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
        // sshd runs itself again for every connection, so it needs its absolute path.
        execl(kSshd, kSshd, "-D", "-e", "-f", config.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0) return false;
    // With -D sshd stays in the foreground, so this pid remains the listening process that
    // stop_sshd signals and reaps.
    sshd_pid_ = pid;
    // The port is part of the text, so a line left by an earlier attempt on another port does not
    // match.
    const std::string ready = "Server listening on 127.0.0.1 port " + std::to_string(port_) + ".";
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        if (sshd_log().find(ready) != std::string::npos) return true;
        int raw = 0;
        if (waitpid(pid, &raw, WNOHANG) == pid) {  // e.g. the port was taken meanwhile
            // waitpid has already reaped the process, so the pid is forgotten before stop_sshd
            // could signal a reused number.
            sshd_pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    stop_sshd();
    return false;
}

// Ends the listening sshd and then, by pid, whatever it forked for the
// connections and whatever still runs as the game account.
void SshHost::stop_sshd() {
    if (sshd_pid_ <= 0) return;
    // Must be listed before the listener ends: its children then get another parent and could no
    // longer be found this way.
    const std::vector<pid_t> sessions = children_of(sshd_pid_);
    kill(sshd_pid_, SIGTERM);
    if (wait_child(sshd_pid_, 5s) < 0) {
        kill(sshd_pid_, SIGKILL);
        waitpid(sshd_pid_, nullptr, 0);
    }
    sshd_pid_ = -1;
    std::vector<pid_t> left = sessions;
    // Adds processes running as the account that are not direct children of the listener. The
    // lookup gives null when the account does not exist.
    if (const passwd* pw = getpwnam(account_.c_str())) {
        for (pid_t p : processes_of(pw->pw_uid)) left.push_back(p);
    }
    // Sessions end by themselves once their ssh client has gone; those that do
    // not within the deadline are killed.
    const auto end = std::chrono::steady_clock::now() + 5s;
    // The 5 s are shared by the whole list, not granted to each process; once they are over,
    // whatever is still alive is killed without further waiting.
    for (pid_t p : left) {
        while (alive(p) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
        if (alive(p)) kill(p, SIGKILL);
    }
    // The account can be removed only once nothing runs as it.
    const auto killed = std::chrono::steady_clock::now() + 5s;
    // SIGKILL takes effect with a delay, and these are not children of the test process, so
    // waitpid cannot be used and their pids are polled instead.
    for (pid_t p : left)
        while (alive(p) && std::chrono::steady_clock::now() < killed) std::this_thread::sleep_for(20ms);
}

// A file that cannot be read gives an empty string, so polling may begin before sshd has created
// its log.
std::string SshHost::sshd_log() const { return testsupport::read_file(root_.path + "/sshd.log"); }

bool SshHost::wait_for_sshd_log(const std::string& needle, std::chrono::milliseconds deadline) const {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (sshd_log().find(needle) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(20ms);
    }
}

// Only builds the argument vector, in the form run_program takes; nothing is started here. Caller
// options go before the destination and the remote command after it, as ssh expects.
std::vector<std::string> SshHost::ssh(const std::vector<std::string>& options,
                                      const std::vector<std::string>& command) const {
    // The user's ssh configuration and known hosts are kept out, as the host key is new for each
    // SshHost. ssh uses the first value given for an option, so a caller cannot override these
    // settings with a later -o.
    std::vector<std::string> argv{kSsh,
                                  "-F",
                                  "/dev/null",
                                  "-p",
                                  std::to_string(port_),
                                  "-o",
                                  "StrictHostKeyChecking=no",
                                  "-o",
                                  "UserKnownHostsFile=/dev/null",
                                  "-o",
                                  "LogLevel=ERROR",
                                  "-o",
                                  "PubkeyAuthentication=no"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(account_ + "@127.0.0.1");
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

}  // namespace sshtest
