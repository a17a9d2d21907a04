#include "metriche_http.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "door.h"
#include "event_log.h"
#include "formati.h"
#include "gestori.h"
#include "metriche.h"
#include "osservatori.h"
#include "partita.h"
#include "password_hash.h"
#include "port.h"
#include "threads.h"
#include "world.h"

namespace {

using Orologio = std::chrono::steady_clock;

// A visitor's head must come whole within this, and fit in the buffer; its
// answer must be taken within the same time.
constexpr auto SCADENZA = std::chrono::seconds(2);
constexpr std::size_t MAX_TESTA = 4096;
// Visitors served at once. A newcomer past them closes the oldest one, so
// that a crowd of silent visitors can delay a scrape by one round at most.
constexpr std::size_t MAX_VISITE = 32;

struct Ascolto {
    int sock = -1;
    int fine = -1;
};

// One visitor: reading its head, then writing its answer.
struct Visita {
    int fd = -1;
    Orologio::time_point scadenza;
    std::string testa;
    std::string uscita;
    std::size_t inviati = 0;
    bool risponde = false;
};

std::string risposta(int codice, const char* stato, const std::string& corpo, bool con_corpo) {
    std::string r = "HTTP/1.1 " + std::to_string(codice) + " " + stato + "\r\n";
    r += codice == 200 ? "Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n"
                       : "Content-Type: text/plain; charset=utf-8\r\n";
    r += "Content-Length: " + std::to_string(corpo.size()) + "\r\nConnection: close\r\n\r\n";
    if (con_corpo) r += corpo;
    return r;
}

// The gauges of the moment: the world's read in one short hold of its
// lock, with no I/O under it; the others' each under its own.
metriche::Misure misure_ora() EXCLUDES(mymutex) {
    metriche::Misure m;
    {
        Blocco lock(mymutex);
        for (const utente* u = Ut; u != nullptr; u = u->next) ++m.giocatori;
        m.secondi = tempoGioco;
        m.partita = partita_corrente();
    }
    m.connessioni = gestori_aperti();
    m.banco = porta_aperte();
    m.osservatori = osservatori_attivi();
    m.coda_hash = richieste_in_coda();
    return m;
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
    return risposta(200, "OK", metriche::testo(misure_ora()), !head);
}

bool testa_completa(const std::string& t) {
    return t.find("\r\n\r\n") != std::string::npos || t.find("\n\n") != std::string::npos;
}

// Reads what the visitor sent; false when it is to be closed (gone, or a
// head over the bound). Once the head is whole the answer is made.
bool leggi(Visita& v) {
    char buf[1024];
    ssize_t n = read(v.fd, buf, std::min(sizeof buf, MAX_TESTA - v.testa.size()));
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) return false;
    v.testa.append(buf, static_cast<std::size_t>(n));
    if (testa_completa(v.testa)) {
        v.uscita = rispondi(v.testa);
        v.risponde = true;
        return true;
    }
    return v.testa.size() < MAX_TESTA;
}

// Writes what the socket takes; false once the answer is out or the visitor gone.
bool scrivi(Visita& v) {
    ssize_t n = send(v.fd, v.uscita.data() + v.inviati, v.uscita.size() - v.inviati, MSG_NOSIGNAL);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    v.inviati += static_cast<std::size_t>(n);
    if (v.inviati < v.uscita.size()) return true;
    // The whole answer is out: the visitor reads it before it sees the end.
    shutdown(v.fd, SHUT_WR);
    return false;
}

void chiudi(Visita& v) {
    close(v.fd);
    v.fd = -1;
}

struct Stato {
    std::vector<Visita> visite;
    Orologio::time_point pausa{};  // out of descriptors: no accept before this
};

// Takes the visitors waiting at the listening socket.
void accogli(int sock, Stato& st) {
    std::vector<Visita>& visite = st.visite;
    for (;;) {
        int fd = accept4(sock, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // Out of descriptors or memory: a pause, not a spin.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                st.pausa = Orologio::now() + std::chrono::milliseconds(100);
            return;
        }
        if (visite.size() >= MAX_VISITE) {
            chiudi(visite.front());
            visite.erase(visite.begin());
        }
        visite.push_back(Visita{fd, Orologio::now() + SCADENZA, {}, {}, 0, false});
    }
}

int millis_a(Orologio::time_point scadenza) {
    auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(scadenza - Orologio::now()).count();
    return resta > 0 ? static_cast<int>(std::min<long long>(resta + 1, 60000)) : 0;
}

// One round: waits for the listening socket, a visitor or the nearest
// deadline; false once the end has come.
bool giro(const Ascolto& a, Stato& st) {
    std::vector<Visita>& visite = st.visite;
    const bool in_pausa = Orologio::now() < st.pausa;
    std::vector<pollfd> attese = {{a.fine, POLLIN, 0}, {in_pausa ? -1 : a.sock, POLLIN, 0}};
    Orologio::time_point prima = in_pausa ? st.pausa : Orologio::now() + std::chrono::seconds(60);
    for (const Visita& v : visite) {
        attese.push_back({v.fd, static_cast<short>(v.risponde ? POLLOUT : POLLIN), 0});
        prima = std::min(prima, v.scadenza);
    }
    int n = poll(attese.data(), attese.size(), millis_a(prima));
    if (n < 0 && errno != EINTR) return false;
    if (attese[0].revents != 0) return false;
    const Orologio::time_point ora = Orologio::now();
    for (std::size_t i = 0; i < visite.size(); ++i) {
        Visita& v = visite[i];
        const short ev = attese[i + 2].revents;
        bool resta = ora < v.scadenza;
        if (resta && ev != 0) resta = v.risponde ? scrivi(v) : leggi(v);
        if (!resta) chiudi(v);
    }
    std::erase_if(visite, [](const Visita& v) { return v.fd < 0; });
    if (attese[1].revents != 0) accogli(a.sock, st);
    return true;
}

void* ciclo(void* arg) {
    const Ascolto a = *static_cast<const Ascolto*>(arg);
    Stato st;
    while (giro(a, st)) {
    }
    for (Visita& v : st.visite) chiudi(v);
    close(a.sock);
    return nullptr;
}

int apri(int porta) {
    int sock = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int zero = 0;
    int uno = 1;
    if (sock >= 0) {
        setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_any;
        a.sin6_port = htons(static_cast<std::uint16_t>(porta));
        if (bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(sock, 64) == 0) return sock;
        close(sock);
    }
    // No IPv6 on this host: IPv4 alone.
    sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sock < 0) return -1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<std::uint16_t>(porta));
    if (bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(sock, 64) == 0) return sock;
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
    if (sock < 0) error(storico::FATALE_BIND_METRICHE);
    // One port per process: its thread reads this once it has started.
    static Ascolto ascolto;
    ascolto = Ascolto{sock, fd_fine};
    if (!avvia_thread_staccato(ciclo, &ascolto)) error(storico::FATALE_THREAD_METRICHE);
}
