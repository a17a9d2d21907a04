// Runs a program in a pseudo-terminal for a test: keys go in as a user types
// them, everything the program writes is collected, every wait has a deadline,
// and the program is ended by its pid when the driver goes away.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "virtual_screen.h"

namespace testsupport {

// How a program is started in its terminal.
struct PtyOptions {
    int rows = 80;
    int cols = 200;
    // Changes to the environment the program inherits: "NAME=value" sets a
    // variable, a bare "NAME" removes it. Unless they name XDG_STATE_HOME,
    // it is set to a fresh temporary directory of the program's own.
    std::vector<std::string> env;
};

class PtyProcess {
 public:
    // Starts argv[0] with these arguments in a new pseudo-terminal (80 x 200)
    // whose output is not translated, so the bytes collected are the program's own.
    // Throws when the terminal or the process cannot be made.
    explicit PtyProcess(const std::vector<std::string>& argv);
    // Same, with the terminal size and environment of options. The constructor
    // returns once the program is about to start, its terminal set up.
    PtyProcess(const std::vector<std::string>& argv, const PtyOptions& options);
    ~PtyProcess();  // SIGKILL by pid, waitpid, closes the terminal

    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Types bytes at the terminal (as a user would; "\x03" is the interrupt key,
    // "\x1a" the suspend key, "\x04" the end of input at the start of a line).
    bool type(const std::string& bytes);
    // Types text and Enter.
    bool line(const std::string& text) { return type(text + "\n"); }

    // Everything the program has written so far.
    std::string output() const;
    // How much output there is now: a mark for the waits below.
    std::size_t mark() const;
    // Output from a mark on.
    std::string since(std::size_t mark) const;
    // Waits until the output after from contains needle (count times).
    bool wait_for(const std::string& needle, std::chrono::milliseconds deadline, std::size_t from = 0,
                  int count = 1) const;
    // Like wait_for; on success moves from past the match, so that successive
    // waits follow the screen in order.
    bool expect(const std::string& needle, std::chrono::milliseconds deadline, std::size_t& from) const;

    // Waits for the program to end; its exit status (128 + n when signal n ended it),
    // or -1 at the deadline. Once it has ended, what it wrote last is collected
    // before this returns (up to half a second, if another process still holds
    // the terminal open).
    int wait_exit(std::chrono::milliseconds deadline);
    bool running();
    // Sends a signal to the program (by its pid).
    void signal(int sig);
    // Waits until the program sleeps in a read of its standard input: what it
    // set up before that read (signal handlers, terminal modes) is in place.
    bool wait_reading_input(std::chrono::milliseconds deadline);
    // Whether the terminal echoes typed input now (its mode, read on the master side).
    bool echo_on() const;
    // Closes the terminal's master side, as closing a terminal window does.
    void hang_up();
    // Gives the terminal a new size; the program gets SIGWINCH as from a window.
    bool resize(int rows, int cols);
    // The terminal's modes now, and as they were just before the program started.
    struct termios modes() const;

    // What a terminal of this size shows after the output so far (the
    // resizes replayed where they happened).
    VirtualScreen screen() const;
    // Waits until the screen shows needle, or until test holds for it.
    bool wait_screen(const std::string& needle, std::chrono::milliseconds deadline) const;
    bool wait_screen_until(const std::function<bool(const VirtualScreen&)>& test,
                           std::chrono::milliseconds deadline) const;
    const struct termios& start_modes() const { return start_modes_; }

 private:
    void reader();
    bool reap(bool block);

    pid_t pid_ = -1;
    int master_ = -1;
    bool reaped_ = false;
    int status_ = -1;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::string output_;
    bool closed_ = false;
    bool drained_ = false;  // the reader has met the end of the terminal
    std::thread reader_;
    struct termios start_modes_ {};
    struct Size {
        std::size_t at;  // output offset from which the size holds
        int rows;
        int cols;
    };
    std::vector<Size> sizes_;
    std::string state_dir_;  // the program's own XDG_STATE_HOME, removed at the end
};

// Whether two sets of terminal modes are the same: flags, line discipline,
// control characters and speeds.
bool same_modes(const struct termios& a, const struct termios& b);

}  // namespace testsupport
