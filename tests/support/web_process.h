// Runs the real tesoro-web for a test: its own listening port (port 0, read
// back from the line it prints), its output captured in a temporary
// directory, and an end by pid when the test is over.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class WebProcess {
 public:
    // tesoro-web 127.0.0.1 <game_port> --listen 127.0.0.1:0 plus extra. Returns
    // once it prints its address (deadline 10 s) or throws.
    WebProcess(int game_port, const std::vector<std::string>& extra = {});
    // tesoro-web --listen 127.0.0.1:0 plus args (such as --mondi FILE).
    static std::unique_ptr<WebProcess> with_args(const std::vector<std::string>& args);
    ~WebProcess();  // SIGKILL by pid, waitpid, remove the directory
    WebProcess(const WebProcess&) = delete;
    WebProcess& operator=(const WebProcess&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string out() const;
    std::string err() const;
    const std::string& dir() const { return dir_; }

 private:
    WebProcess() = default;
    void start(std::vector<std::string> args);

    std::string dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// One HTTP exchange over a fresh connection to 127.0.0.1:port: request is
// sent as it stands, and everything until the peer closes (or the deadline)
// is returned.
std::string http_raw(int port, const std::string& request,
                     std::chrono::milliseconds deadline = std::chrono::seconds(5));

struct HttpAnswer {
    int status = 0;       // 0 when no status line came
    std::string headers;  // the header block, lower-cased names and values as sent
    std::string body;
    // The value of the first header named name (lower case), or "".
    std::string header(const std::string& name) const;
};
HttpAnswer parse_http(const std::string& raw);

// "METHOD path HTTP/1.1" with Host and Connection: close, then parse_http.
HttpAnswer http(int port, const std::string& method, const std::string& path,
                std::chrono::milliseconds deadline = std::chrono::seconds(5));

}  // namespace testsupport
