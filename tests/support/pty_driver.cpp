/*
 * Runs a program on a pseudo-terminal so that a test can type to it and look at what it shows. The
 * constructor forks the child, learns the terminal modes it starts with and then starts a reader
 * thread, which appends everything the program writes to output_ and wakes the waiting methods.
 * Text searches work on that record by offset, and screen() replays it through a VirtualScreen,
 * with the size changes at their places. mutex_ guards the output, the sizes and the flags shared
 * with the reader. The child is collected once, through reap, and the reader is joined before the
 * master side is closed.
 */
#include "pty_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

// The result points into the caller's strings, which must outlive it unchanged. The null pointer
// at the end is what execve needs to find the end of the list.
std::vector<char*> argv_of(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// tesoro keeps its device tokens under XDG_STATE_HOME: unless the test
// chooses the place, each program gets a fresh one, so that no test reads
// another's tokens or writes into the home of whoever runs the tests. The
// changes with it; dir gets the directory made ("" when the test chose).
std::vector<std::string> with_own_state_dir(std::vector<std::string> changes, std::string& dir) {
    // A bare name, which asks for the variable's removal, counts as a choice too.
    const bool chosen = std::any_of(changes.begin(), changes.end(), [](const std::string& c) {
        return c == "XDG_STATE_HOME" || c.starts_with("XDG_STATE_HOME=");
    });
    if (chosen) return changes;
    // A writable array, because mkdtemp puts the real name over the X's.
    char state_template[] = "/tmp/pty-stato.XXXXXX";
    if (mkdtemp(state_template) == nullptr) throw std::runtime_error("PtyProcess: mkdtemp failed");
    dir = state_template;
    changes.push_back("XDG_STATE_HOME=" + dir);
    return changes;
}

// The test process's environment with the changes applied.
std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
    for (const auto& change : changes) {
        const auto eq = change.find('=');
        const std::string name = change.substr(0, eq);
        // The old value goes first, so a name is never there twice and the last change wins.
        // "TERM=dumb" replaces TERM, a bare "TERM" only removes it, and the "=" in the comparison
        // keeps TERM from matching TERMINFO.
        std::erase_if(env, [&](const std::string& v) { return v.compare(0, name.size() + 1, name + "=") == 0; });
        if (eq != std::string::npos) env.push_back(change);
    }
    return env;
}

// Same convention as a shell: an exit code as it is, or 128 plus the signal, so an end by SIGKILL
// (9) gives 137.
int status_of(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

}  // namespace

PtyProcess::PtyProcess(const std::vector<std::string>& argv) : PtyProcess(argv, PtyOptions{}) {}

PtyProcess::PtyProcess(const std::vector<std::string>& argv, const PtyOptions& options) {
    if (argv.empty()) throw std::runtime_error("PtyProcess: no program");
    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.cols);
    // The starting size, at offset 0 of the output; screen() relies on this first entry being
    // there.
    sizes_.push_back({0, options.rows, options.cols});
    auto args = argv_of(argv);
    // Needs a name of its own, since envp points into these strings until execve.
    std::vector<std::string> env_text = environment_with(with_own_state_dir(options.env, state_dir_));
    auto envp = argv_of(env_text);
    // Carries the terminal's modes from the child just before it starts the program.
    int started[2];
    // Close-on-exec makes a successful execve close the child's end, which the parent sees as the
    // end of the data.
    if (pipe2(started, O_CLOEXEC) != 0) throw std::runtime_error("PtyProcess: pipe failed");
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) {
        close(started[0]);
        close(started[1]);
        throw std::runtime_error("PtyProcess: forkpty failed");
    }
    if (pid_ == 0) {
        // Output bytes exactly as the program writes them: no "\r" added before "\n".
        struct termios mode {};
        if (tcgetattr(STDIN_FILENO, &mode) == 0) {
            mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
            tcsetattr(STDIN_FILENO, TCSANOW, &mode);
        }
        // A clean start: nothing blocked or ignored from the test process.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // An ignored signal would stay ignored across exec. The "::" is needed because inside the
        // class the plain name means PtyProcess::signal.
        for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP}) ::signal(sig, SIG_DFL);
        // The modes the program starts with, as this side of the terminal has them.
        struct termios start {};
        tcgetattr(STDIN_FILENO, &start);
        // A failed write is not reported here: the parent gets too few bytes and asks the terminal
        // itself.
        if (write(started[1], &start, sizeof start) < 0) {
        }
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    // With this copy left open, the read below would never see the end of the pipe.
    close(started[1]);
    // The child sends its modes, then exec closes the pipe.
    std::size_t got = 0;
    char* into = reinterpret_cast<char*>(&start_modes_);
    // At most 100 polls of 100 ms, so a child that sends nothing holds the constructor for about
    // 10 s.
    for (int tries = 0; tries < 100 && got < sizeof start_modes_; ++tries) {
        struct pollfd p {
            started[0], POLLIN, 0
        };
        if (poll(&p, 1, 100) != 1) continue;
        const ssize_t n = read(started[0], into + got, sizeof start_modes_ - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(started[0]);
    // Second choice, because the program may already be running and may have changed the modes.
    if (got != sizeof start_modes_) tcgetattr(master_, &start_modes_);
    // Programs started later must not inherit the master side: a copy held there would keep the
    // terminal open after this object closes its own.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    // Started last, when the descriptor and the pid it depends on are in place.
    reader_ = std::thread([this] { reader(); });
}

PtyProcess::~PtyProcess() {
    // The child is killed only when it has not ended yet, and then waited for, so no zombie stays
    // behind.
    if (pid_ > 0 && !reap(false)) {
        kill(pid_, SIGKILL);
        reap(true);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    // After hang_up() the master is -1 and the reader is already joined, so there is nothing left
    // to do here.
    if (master_ >= 0) {
        // The reader notices the closed terminal within its poll interval.
        if (reader_.joinable()) reader_.join();
        close(master_);
    }
    if (!state_dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(state_dir_, ignored);
    }
}

// The lock is held only to look at the flag or to append, never during poll or read, so the other
// methods are not held up while the program is silent.
void PtyProcess::reader() {
    char chunk[4096];
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (closed_) return;
        }
        struct pollfd p {
            master_, POLLIN, 0
        };
        // Waking every 50 ms lets the thread see closed_ even when no output comes.
        const int ready = poll(&p, 1, 50);
        if (ready < 0 && errno != EINTR) return;
        if (ready <= 0) continue;
        const ssize_t n = read(master_, chunk, sizeof chunk);
        if (n <= 0) {
            // EIO once the program and every holder of the terminal are gone.
            if (n < 0 && errno == EINTR) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            drained_ = true;
            arrived_.notify_all();
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        output_.append(chunk, static_cast<std::size_t>(n));
        arrived_.notify_all();
    }
}

// The terminal may take only part of the bytes, so the rest is sent in further writes. False means
// an error, and some bytes may have gone out before it.
bool PtyProcess::type(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string PtyProcess::output() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
}

// Taken before an action, this offset lets since(), wait_for() and expect() look only at what came
// later. It stays valid because output is only ever appended.
std::size_t PtyProcess::mark() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_.size();
}

std::string PtyProcess::since(std::size_t from) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The check is needed because substr throws for a start beyond the end.
    return from < output_.size() ? output_.substr(from) : std::string();
}

namespace {

int count_from(const std::string& text, const std::string& needle, std::size_t from) {
    int n = 0;
    // Goes on after the whole match, so matches do not overlap: "aa" is counted once in "aaa".
    for (std::size_t p = text.find(needle, from); p != std::string::npos; p = text.find(needle, p + needle.size())) ++n;
    return n;
}

}  // namespace

bool PtyProcess::wait_for(const std::string& needle, std::chrono::milliseconds deadline, std::size_t from,
                          int count) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is checked before sleeping too, so text that came before the call counts.
    return arrived_.wait_for(lock, deadline, [&] { return count_from(output_, needle, from) >= count; });
}

bool PtyProcess::expect(const std::string& needle, std::chrono::milliseconds deadline, std::size_t& from) const {
    std::unique_lock<std::mutex> lock(mutex_);
    std::size_t found = std::string::npos;
    const bool ok = arrived_.wait_for(lock, deadline, [&] {
        found = output_.find(needle, from);
        return found != std::string::npos;
    });
    // Moves past the match on success only, so a chain of calls demands the texts in order.
    // Finding "login:" in "ab login: ok" from 0 leaves the offset at 9.
    if (ok) from = found + needle.size();
    return ok;
}

// True once the child has ended, with its status kept in status_. After that waitpid is not called
// again, as the pid may belong to another process.
bool PtyProcess::reap(bool block) {
    if (reaped_) return true;
    int raw = 0;
    const pid_t r = waitpid(pid_, &raw, block ? 0 : WNOHANG);
    if (r == pid_) {
        reaped_ = true;
        status_ = status_of(raw);
        return true;
    }
    return false;
}

int PtyProcess::wait_exit(std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!reap(false)) {
        if (std::chrono::steady_clock::now() >= end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // The last output may still be on its way when the program ends, so the reader gets up to 500
    // ms to drain it. The limit matters when another process still holds the terminal open.
    arrived_.wait_for(lock, std::chrono::milliseconds(500), [this] { return drained_ || closed_; });
    return status_;
}

bool PtyProcess::running() { return !reap(false); }

void PtyProcess::signal(int sig) {
    // Goes to the program alone, not to its process group, and never to a pid already collected.
    if (!reaped_) kill(pid_, sig);
}

bool PtyProcess::wait_reading_input(std::chrono::milliseconds deadline) {
    // /proc/<pid>/syscall starts with the number of the call the process
    // sleeps in and its first argument: "<read> 0x0" for a read of fd 0.
    const std::string path = "/proc/" + std::to_string(pid_) + "/syscall";
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        long numero = -1;
        std::string primo;
        // Opened anew each time to get the present state. For a process that is not asleep the
        // file holds a word in place of the number, so the extraction fails and the loop tries
        // again.
        std::ifstream in(path);
        if (in >> numero >> primo && numero == SYS_read && primo == "0x0") return true;
        if (std::chrono::steady_clock::now() >= end || !running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool PtyProcess::echo_on() const {
    struct termios mode {};
    // Both sides of a pseudo-terminal share one set of modes, so the master shows what the program
    // has set.
    if (master_ < 0 || tcgetattr(master_, &mode) != 0) return false;
    return (mode.c_lflag & ECHO) != 0;
}

void PtyProcess::hang_up() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    // The reader must be gone before the close, or it could poll a number that has been given to
    // another file.
    if (reader_.joinable()) reader_.join();
    close(master_);
    // Marks the terminal as gone: from here resize() and echo_on() return false and type() fails.
    master_ = -1;
}

bool PtyProcess::resize(int rows, int cols) {
    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    // Held over both the change and its record, so the reader cannot append in between and the
    // offset matches the output collected at that moment.
    std::lock_guard<std::mutex> lock(mutex_);
    if (master_ < 0 || ioctl(master_, TIOCSWINSZ, &size) != 0) return false;
    sizes_.push_back({output_.size(), rows, cols});
    return true;
}

// Builds the screen anew from the whole record. With sizes 24x80 at 0 and 30x100 at 500, bytes 0
// to 499 are fed at 24x80, then the screen is resized and the rest is fed.
VirtualScreen PtyProcess::screen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    VirtualScreen screen(sizes_.front().rows, sizes_.front().cols);
    std::size_t done = 0;
    for (std::size_t k = 1; k < sizes_.size(); ++k) {
        const std::size_t at = std::min(sizes_[k].at, output_.size());
        screen.feed(output_.substr(done, at - done));
        screen.resize(sizes_[k].rows, sizes_[k].cols);
        done = at;
    }
    screen.feed(output_.substr(done));
    return screen;
}

bool PtyProcess::wait_screen(const std::string& needle, std::chrono::milliseconds deadline) const {
    return wait_screen_until([&](const VirtualScreen& s) { return s.contains(needle); }, deadline);
}

bool PtyProcess::wait_screen_until(const std::function<bool(const VirtualScreen&)>& test,
                                   std::chrono::milliseconds deadline) const {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        std::size_t seen = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Noted before the screen is built: output that comes during the test makes the size
            // differ, so the wait below returns at once instead of missing it.
            seen = output_.size();
        }
        // Runs without the lock, because screen() takes the same mutex, which is not recursive.
        if (test(screen())) return true;
        std::unique_lock<std::mutex> lock(mutex_);
        if (std::chrono::steady_clock::now() >= end) return false;
        // Sleeps until more output comes (or the deadline), never spinning.
        arrived_.wait_until(lock, end, [&] { return output_.size() != seen || closed_; });
        // No more output will be collected, so one last look decides, with the lock released first
        // for screen().
        if (closed_ && output_.size() == seen) {
            lock.unlock();
            return test(screen());
        }
    }
}

struct termios PtyProcess::modes() const {
    struct termios mode {};
    if (master_ >= 0) tcgetattr(master_, &mode);
    // All zero when the terminal has been closed.
    return mode;
}

bool same_modes(const struct termios& a, const struct termios& b) {
    // Compared field by field, since a memcmp of the whole structure would also compare any
    // padding in it.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           a.c_line == b.c_line && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace testsupport
