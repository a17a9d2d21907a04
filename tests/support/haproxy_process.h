// Runs Debian's haproxy for a test with the project's configuration
// (tools/haproxy/tesoro.cfg): a free loopback port in front, a world's port
// behind, its output captured, and an end by pid when the test is over.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

// Where haproxy is installed, or "" when it is not (tests then skip).
std::string haproxy_bin();

class HaproxyProcess {
 public:
    // Listens on 127.0.0.1:<a free port> and relays to 127.0.0.1:world_port.
    // Returns once the front port accepts connections (deadline 10 s) or throws.
    explicit HaproxyProcess(int world_port);
    ~HaproxyProcess();  // SIGTERM, then SIGKILL after a deadline, by pid; removes its directory
    HaproxyProcess(const HaproxyProcess&) = delete;
    HaproxyProcess& operator=(const HaproxyProcess&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string err() const;

 private:
    std::string dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace testsupport
