#include "pty_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace testsupport {

namespace {

std::vector<char*> argv_of(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

int status_of(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

}  // namespace

PtyProcess::PtyProcess(const std::vector<std::string>& argv) {
    if (argv.empty()) throw std::runtime_error("PtyProcess: no program");
    struct winsize size {};
    size.ws_row = 80;
    size.ws_col = 200;
    auto args = argv_of(argv);
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("PtyProcess: forkpty failed");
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
        for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP}) ::signal(sig, SIG_DFL);
        execv(args[0], args.data());
        _exit(127);
    }
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    reader_ = std::thread([this] { reader(); });
}

PtyProcess::~PtyProcess() {
    if (pid_ > 0 && !reap(false)) {
        kill(pid_, SIGKILL);
        reap(true);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    if (master_ >= 0) {
        // The reader notices the closed terminal within its poll interval.
        if (reader_.joinable()) reader_.join();
        close(master_);
    }
}

void PtyProcess::reader() {
    char chunk[4096];
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (closed_) return;
        }
        struct pollfd p {master_, POLLIN, 0};
        const int ready = poll(&p, 1, 50);
        if (ready < 0 && errno != EINTR) return;
        if (ready <= 0) continue;
        const ssize_t n = read(master_, chunk, sizeof chunk);
        if (n <= 0) {
            // EIO once the program and every holder of the terminal are gone.
            std::lock_guard<std::mutex> lock(mutex_);
            arrived_.notify_all();
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        output_.append(chunk, static_cast<std::size_t>(n));
        arrived_.notify_all();
    }
}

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

std::size_t PtyProcess::mark() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_.size();
}

std::string PtyProcess::since(std::size_t from) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return from < output_.size() ? output_.substr(from) : std::string();
}

namespace {

int count_from(const std::string& text, const std::string& needle, std::size_t from) {
    int n = 0;
    for (std::size_t p = text.find(needle, from); p != std::string::npos; p = text.find(needle, p + needle.size()))
        ++n;
    return n;
}

}  // namespace

bool PtyProcess::wait_for(const std::string& needle, std::chrono::milliseconds deadline, std::size_t from,
                          int count) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, deadline, [&] { return count_from(output_, needle, from) >= count; });
}

bool PtyProcess::expect(const std::string& needle, std::chrono::milliseconds deadline, std::size_t& from) const {
    std::unique_lock<std::mutex> lock(mutex_);
    std::size_t found = std::string::npos;
    const bool ok = arrived_.wait_for(lock, deadline, [&] {
        found = output_.find(needle, from);
        return found != std::string::npos;
    });
    if (ok) from = found + needle.size();
    return ok;
}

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
    return status_;
}

bool PtyProcess::running() { return !reap(false); }

void PtyProcess::signal(int sig) {
    if (!reaped_) kill(pid_, sig);
}

bool PtyProcess::echo_on() const {
    struct termios mode {};
    if (master_ < 0 || tcgetattr(master_, &mode) != 0) return false;
    return (mode.c_lflag & ECHO) != 0;
}

void PtyProcess::hang_up() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    if (reader_.joinable()) reader_.join();
    close(master_);
    master_ = -1;
}

}  // namespace testsupport
