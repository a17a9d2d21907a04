/*
 * Launches tesoro-web as a child process and speaks plain HTTP over sockets. Both ways of making a
 * WebProcess go through start, which forks, points the child's output at files in a temporary
 * directory and polls the captured standard output for the port; out and err reread those files on
 * each call. The HTTP functions need only a port: http builds a request, http_raw sends it and
 * gathers the bytes, and parse_http splits them at the blank line.
 */
#include "web_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "channel.h"
#include "server_process.h"

namespace testsupport {

WebProcess::WebProcess(int game_port, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"127.0.0.1", std::to_string(game_port)};
    args.insert(args.end(), extra.begin(), extra.end());
    start(std::move(args));
}

std::unique_ptr<WebProcess> WebProcess::with_args(const std::vector<std::string>& args) {
    // The default constructor is private, so std::make_unique could not call it.
    std::unique_ptr<WebProcess> web(new WebProcess());
    web->start(args);
    return web;
}

void WebProcess::start(std::vector<std::string> extra) {
#ifndef WEB_BIN
    (void)extra;
    throw std::runtime_error("tesoro-web is not built");
#else
    dir_ = make_temp_dir();
    std::vector<std::string> args = {WEB_BIN, "--listen", "127.0.0.1:0"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay unchanged until execv.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string out = dir_ + "/web.stdout", err = dir_ + "/web.stderr";
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int n = open("/dev/null", O_RDONLY);
        if (o < 0 || e < 0 || n < 0) _exit(127);
        dup2(n, 0), dup2(o, 1), dup2(e, 2);
        // Descriptors left open here would survive execv and could keep the test's own connections
        // from closing.
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        sigset_t vuoto;
        sigemptyset(&vuoto);
        // The signal mask also survives execv, so signals blocked in the test would stay blocked
        // in the child.
        sigprocmask(SIG_SETMASK, &vuoto, nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    const std::string segno = "in ascolto su http://127.0.0.1:";
    auto scadenza = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < scadenza) {
        std::string testo = read_file(out);
        auto at = testo.find(segno);
        // The file may be read while the line is half written: "80" could be the start of "8080/",
        // so the port counts only once its slash is there.
        if (at != std::string::npos && testo.find('/', at + segno.size()) != std::string::npos) {
            port_ = std::atoi(testo.c_str() + at + segno.size());
            return;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child is already reaped; the destructor must not signal a pid that may now
            // belong to another process.
            pid_ = -1;
            throw std::runtime_error("tesoro-web ended at start: " + read_file(err));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("tesoro-web printed no address within 10 s");
#endif
}

WebProcess::~WebProcess() {
    // The guard matters: kill with -1 would signal every process the user may signal.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::string WebProcess::out() const { return read_file(dir_ + "/web.stdout"); }
std::string WebProcess::err() const { return read_file(dir_ + "/web.stderr"); }

std::string http_raw(int port, const std::string& request, std::chrono::milliseconds deadline) {
    protocol::Destinazione dove;
    dove.porta = port;
    int fd = protocol::connetti(dove);
    if (fd < 0) return "";
    std::string risposta;
    if (protocol::invia_tutto(fd, request.data(), request.size())) {
        // Set once before the loop, so the deadline bounds the whole answer, not each read.
        auto scadenza = protocol::Orologio::now() + deadline;
        char buf[65536];
        for (;;) {
            std::size_t letti = 0;
            if (protocol::leggi_qualcosa(fd, buf, sizeof buf, letti, scadenza) != protocol::Esito::Fatto) break;
            risposta.append(buf, letti);
        }
    }
    close(fd);
    return risposta;
}

HttpAnswer parse_http(const std::string& raw) {
    HttpAnswer a;
    auto fine = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.", 0) != 0 || fine == std::string::npos) return a;
    // In "HTTP/1.1 200" the digits start at index 9.
    a.status = std::atoi(raw.c_str() + 9);
    auto prima = raw.find("\r\n");
    a.headers = raw.substr(prima + 2, fine - prima - 2);
    a.body = raw.substr(fine + 4);
    return a;
}

std::string HttpAnswer::header(const std::string& name) const {
    std::size_t i = 0;
    while (i < headers.size()) {
        std::size_t fine = headers.find("\r\n", i);
        // parse_http cuts the block before the last line's "\r\n", so that line ends at the end of
        // the string.
        if (fine == std::string::npos) fine = headers.size();
        std::string riga = headers.substr(i, fine - i);
        auto due = riga.find(':');
        if (due != std::string::npos) {
            std::string nome = riga.substr(0, due);
            std::transform(nome.begin(), nome.end(), nome.begin(), [](unsigned char c) { return std::tolower(c); });
            if (nome == name) {
                std::size_t v = due + 1;
                while (v < riga.size() && riga[v] == ' ') ++v;
                return riga.substr(v);
            }
        }
        i = fine + 2;
    }
    return "";
}

HttpAnswer http(int port, const std::string& method, const std::string& path, std::chrono::milliseconds deadline) {
    return parse_http(
        http_raw(port, method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", deadline));
}

}  // namespace testsupport
