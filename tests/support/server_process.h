// Runs the real server binary for a test: its own temporary working directory,
// a free TCP port, captured output, and an end by pid when the test is over.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "protocol.h"

namespace testsupport {

// How a server is started. The defaults give a fresh temporary directory and a
// free port passed as a plain decimal argument.
struct ServerOptions {
    std::string dir;               // working directory to reuse; empty: make a fresh one
    std::string port_arg;          // argument to pass instead of the port number (the port
                                   // must then be given in port, nothing is retried)
    int port = 0;                  // the port that port_arg makes the server listen on
    long max_fds = 0;              // RLIMIT_NOFILE for the server; 0 leaves it as it is
    long soft_fds = 0;             // with max_fds: a lower soft limit (max_fds is then the hard one)
    long max_threads = 0;          // RLIMIT_NPROC for the server (threads of its user); 0 leaves it
    uid_t uid = 0;                 // user the server runs as (its directory is given to it); 0: as is
    std::vector<std::string> env;  // "NAME=value" pairs set in the server's environment
};

// Starts the real server binary on a free TCP port in a fresh temporary directory
// (mkdtemp under /tmp), stdout/stderr captured to files in that directory.
// The port is found by binding a socket to port 0, reading it and closing it; if the
// server then reports "Unable to bind" it retries with another port (a few times).
// Dropped players keep their place for 1 s, not the server's default, unless
// the test sets TESORO_GRACE_S itself.
// The constructor returns once the start line is in log.txt (deadline 10 s) or throws.
class ReachableCopy;

class ServerProcess {
 public:
    ServerProcess();                                 // fresh temporary directory
    explicit ServerProcess(const std::string& dir);  // reuse a directory (restart tests)
    explicit ServerProcess(const ServerOptions& options);
    ~ServerProcess();  // SIGKILL by pid, waitpid, remove the directory if it made it

    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const;
    pid_t pid() const;
    const std::string& dir() const;
    std::string log() const;       // whole log.txt
    std::string accounts() const;  // whole utenti.txt
    std::string out() const;       // captured standard output
    std::string err() const;       // captured standard error

    // Polls log.txt every 20 ms until it contains needle (count times), or the deadline passes.
    bool wait_for_log(const std::string& needle, std::chrono::milliseconds deadline, int count = 1) const;
    // Polls the captured standard output the same way.
    bool wait_for_out(const std::string& needle, std::chrono::milliseconds deadline) const;
    // Sends sig and waits for the process to end; returns its exit status, or -1 at the deadline.
    // A process ended by a signal gives 128 + the signal number.
    int signal_and_wait(int sig, std::chrono::milliseconds deadline);
    // Waits for the process to end by itself; exit status or -1 at the deadline.
    int wait_exit(std::chrono::milliseconds deadline);
    bool running() const;

    // Names of the capture files inside dir().
    static constexpr const char* kOutFile = "server.stdout";
    static constexpr const char* kErrFile = "server.stderr";

 private:
    void start(const ServerOptions& options);
    bool launch(const std::string& port_arg, const ServerOptions& options);
    bool reap(bool block) const;

    std::string dir_;
    bool made_dir_ = false;
    std::unique_ptr<ReachableCopy> bin_copy_;  // the binary, when it runs as another user
    int port_ = 0;
    pid_t pid_ = -1;
    mutable bool reaped_ = false;
    mutable int status_ = -1;
    std::size_t log_offset_ = 0;  // size of log.txt before this run started
};

// The server started again in dir on port, as after a restart: a few tries
// (100 ms apart, 5 s in all) while the port is let go; nullptr when it never
// started.
std::unique_ptr<ServerProcess> restart_on(const std::string& dir, int port);

// Runs the server binary with these arguments in dir and waits for it to exit (deadline);
// returns the exit status (-1 at the deadline, after a SIGKILL) and fills out/err with
// what it printed (either pointer may be null); env as in ServerOptions.
int run_server_once(const std::vector<std::string>& args, const std::string& dir, std::chrono::milliseconds deadline,
                    std::string* out, std::string* err, const std::vector<std::string>& env = {});

// Where the last "Nuova mappa generata" dump in a log puts things (row, column).
struct MapDump {
    char cells[protocol::RIGHE][protocol::COLONNE];
    int tesoro_r, tesoro_c;
    int indizio_r[4], indizio_c[4];
    bool ok;
};
MapDump last_map_dump(const std::string& log);

// Number of times needle occurs in text.
int count_of(const std::string& text, const std::string& needle);

// Reads a whole file; "" when it cannot be read.
std::string read_file(const std::string& path);

// A fresh directory under /tmp (mkdtemp); throws on failure.
std::string make_temp_dir();

// A port that was free a moment ago on the wildcard of both families, where
// the server binds its listeners.
int free_port();

// A copy of a program in a fresh directory under /tmp that every user can
// enter, removed on destruction. A program run as another user may not reach
// the build tree (a checkout in a home of mode 0700), but it reaches this.
class ReachableCopy {
 public:
    explicit ReachableCopy(const std::string& program);  // throws when it cannot copy
    ~ReachableCopy();
    ReachableCopy(const ReachableCopy&) = delete;
    ReachableCopy& operator=(const ReachableCopy&) = delete;
    const std::string& path() const { return path_; }

 private:
    std::string dir_, path_;
};

}  // namespace testsupport
