#include "metriche_http.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "event_log.h"
#include "metriche.h"
#include "port.h"
#include "threads.h"

namespace {

using Orologio = std::chrono::steady_clock;

// A request's head must come whole within this, and fit in the buffer.
constexpr auto SCADENZA = std::chrono::seconds(2);
constexpr std::size_t MAX_TESTA = 4096;

struct Ascolto {
    int sock = -1;
    int fine = -1;
};

int millis_a(Orologio::time_point scadenza) {
    auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(scadenza - Orologio::now()).count();
    return resta > 0 ? static_cast<int>(resta) : 0;
}

// Waits for fd to be ready for ev, the deadline or the end.
bool attendi(int fd, short ev, int fine, Orologio::time_point scadenza) {
    for (;;) {
        pollfd attese[2] = {{fd, ev, 0}, {fine, POLLIN, 0}};
        int n = poll(attese, 2, millis_a(scadenza));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || attese[1].revents != 0) return false;
        return true;
    }
}

// Reads the request's head (up to its blank line); false when it does not
// come whole in time or does not fit.
bool leggi_testa(int fd, int fine, std::string& testa) {
    const auto scadenza = Orologio::now() + SCADENZA;
    char buf[1024];
    while (testa.find("\r\n\r\n") == std::string::npos && testa.find("\n\n") == std::string::npos) {
        if (testa.size() >= MAX_TESTA || !attendi(fd, POLLIN, fine, scadenza)) return false;
        ssize_t n = read(fd, buf, std::min(sizeof buf, MAX_TESTA - testa.size()));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        testa.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

void scrivi_tutto(int fd, int fine, std::string_view dati) {
    const auto scadenza = Orologio::now() + SCADENZA;
    while (!dati.empty()) {
        if (!attendi(fd, POLLOUT, fine, scadenza)) return;
        ssize_t n = send(fd, dati.data(), dati.size(), MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return;
        dati.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string risposta(int codice, const char* stato, const std::string& corpo, bool con_corpo) {
    std::string r = "HTTP/1.1 " + std::to_string(codice) + " " + stato + "\r\n";
    r += codice == 200 ? "Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n"
                       : "Content-Type: text/plain; charset=utf-8\r\n";
    r += "Content-Length: " + std::to_string(corpo.size()) + "\r\nConnection: close\r\n\r\n";
    if (con_corpo) r += corpo;
    return r;
}

// The answer to one request head.
std::string rispondi(std::string_view testa) {
    std::string_view linea = testa.substr(0, testa.find_first_of("\r\n"));
    const bool get = linea.starts_with("GET ");
    const bool head = linea.starts_with("HEAD ");
    if (!get && !head) return risposta(405, "Method Not Allowed", "solo GET e HEAD\n", true);
    std::string_view resto = linea.substr(get ? 4 : 5);
    std::string_view percorso = resto.substr(0, resto.find_first_of(" ?"));
    if (percorso != "/metrics") return risposta(404, "Not Found", "solo /metrics\n", !head);
    return risposta(200, "OK", metriche::testo(), !head);
}

void servi_una(int fd, int fine) {
    std::string testa;
    if (leggi_testa(fd, fine, testa)) scrivi_tutto(fd, fine, rispondi(testa));
    // The whole answer is out: the peer reads it before it sees the end.
    shutdown(fd, SHUT_WR);
}

void* ciclo(void* arg) {
    const Ascolto a = *static_cast<const Ascolto*>(arg);
    for (;;) {
        pollfd attese[2] = {{a.sock, POLLIN, 0}, {a.fine, POLLIN, 0}};
        if (poll(attese, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (attese[1].revents != 0) break;
        int fd = accept4(a.sock, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // Out of descriptors or memory: a pause, not a spin.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) poll(attese + 1, 1, 100);
            continue;
        }
        servi_una(fd, a.fine);
        close(fd);
    }
    close(a.sock);
    return nullptr;
}

int apri(int porta) {
    int sock = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int zero = 0;
    int uno = 1;
    if (sock >= 0) {
        setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_any;
        a.sin6_port = htons(static_cast<std::uint16_t>(porta));
        if (bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(sock, 16) == 0) return sock;
        close(sock);
    }
    // No IPv6 on this host: IPv4 alone.
    sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return -1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<std::uint16_t>(porta));
    if (bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(sock, 16) == 0) return sock;
    close(sock);
    return -1;
}

}  // namespace

bool porta_metriche(int& porta) {
    porta = 0;
    const char* v = getenv(VARIABILE_METRICHE);
    if (v == nullptr || *v == '\0') return true;
    std::uint16_t p = 0;
    if (!protocol::parse_port(v, p)) return false;
    porta = p;
    return true;
}

void avvia_metriche(int porta, int fd_fine) {
    int sock = apri(porta);
    if (sock < 0) error("Unable to bind metriche\n");
    // One port per process: its thread reads this once it has started.
    static Ascolto ascolto;
    ascolto = Ascolto{sock, fd_fine};
    if (!avvia_thread_staccato(ciclo, &ascolto)) error("Thread metriche\n");
}
