/*
 * Opens a burst of non-blocking connections and drives them from one thread with epoll, timing how
 * long each takes to be established. A connection passes through two stages: when it turns
 * writable, connessa checks the connect and sends one login; when it turns readable, the reply is
 * taken. The index into arrivi travels in the epoll data and ties an event to its entry.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "collegamento.h"
#include "modalita.h"
#include "protocol.h"
#include "statistiche.h"

namespace carico {

namespace {

using Orologio = std::chrono::steady_clock;

struct Arrivo {
    int fd = -1;
    Orologio::time_point inizio;
    bool connesso = false, risposto = false;
};

// The burst comes from 127.0.0.2: its refused logins are throttled by their
// address, and the players who move after it come from 127.0.0.1.
int avvia_connessione(int porta) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in da{};
    da.sin_family = AF_INET;
    da.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&da), sizeof da) != 0) {
        close(fd);
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(porta));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // EINPROGRESS is the usual result of a non-blocking connect; the real outcome is read later,
    // in connessa.
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

// A connection became writable: it is accepted (or failed); sends the login.
bool connessa(int ep, Arrivo& a, std::size_t i, std::vector<std::uint32_t>& tempi) {
    int err = 0;
    socklen_t l = sizeof err;
    // Writable does not yet mean connected: a failed connect wakes epoll too, and SO_ERROR tells
    // the two apart.
    getsockopt(a.fd, SOL_SOCKET, SO_ERROR, &err, &l);
    if (err != 0) return false;
    a.connesso = true;
    tempi.push_back(static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Orologio::now() - a.inizio).count()));
    std::string testo = "bsconosciuto-" + std::to_string(i) + ":x\n";
    if (!invia_tutto(a.fd, testo.data(), testo.size())) return false;
    epoll_event e{};
    // Replaces EPOLLOUT. An idle socket stays writable, so level-triggered epoll would keep waking
    // for it while the reply is awaited.
    e.events = EPOLLIN;
    e.data.u64 = i;
    return epoll_ctl(ep, EPOLL_CTL_MOD, a.fd, &e) == 0;
}

}  // namespace

int folla(int porta, int n) {
    alza_limite_descrittori();
    int ep = epoll_create1(EPOLL_CLOEXEC);
    std::vector<Arrivo> arrivi(static_cast<std::size_t>(n));
    auto inizio = Orologio::now();
    int errori = 0;
    for (std::size_t i = 0; i < arrivi.size(); ++i) {
        arrivi[i].inizio = Orologio::now();
        arrivi[i].fd = avvia_connessione(porta);
        epoll_event e{};
        e.events = EPOLLOUT;
        e.data.u64 = i;
        if (arrivi[i].fd < 0 || epoll_ctl(ep, EPOLL_CTL_ADD, arrivi[i].fd, &e) != 0) ++errori;
    }
    std::vector<std::uint32_t> tempi;
    // Connections still owed an answer. Each leaves the count once, by its reply or by its
    // failure; those that failed to start are already in errori and are not waited for.
    int in_attesa = n - errori;
    auto scadenza = inizio + std::chrono::seconds(30);
    epoll_event eventi[256];
    while (in_attesa > 0 && Orologio::now() < scadenza) {
        int k = epoll_wait(ep, eventi, 256, 100);
        for (int j = 0; j < k; ++j) {
            Arrivo& a = arrivi[eventi[j].data.u64];
            bool ok = true;
            if (!a.connesso) {
                ok = connessa(ep, a, eventi[j].data.u64, tempi);
            } else {
                char r = 0;
                // The server refuses the unknown nickname; the baseline says yes to all.
                ok = recv(a.fd, &r, 1, 0) == 1 && (r == protocol::RISPOSTA_NO || r == protocol::RISPOSTA_SI);
                a.risposto = ok;
                if (ok) --in_attesa;
                epoll_ctl(ep, EPOLL_CTL_DEL, a.fd, nullptr);
            }
            if (!ok) {
                ++errori;
                --in_attesa;
                epoll_ctl(ep, EPOLL_CTL_DEL, a.fd, nullptr);
            }
        }
    }
    errori += in_attesa;  // never answered before the deadline
    double totale_ms = static_cast<double>(
                           std::chrono::duration_cast<std::chrono::microseconds>(Orologio::now() - inizio).count()) /
                       1000.0;
    double p99_ms = percentile(tempi, 0.99) / 1000;  // sorts tempi
    double max_ms = tempi.empty() ? 0.0 : tempi.back() / 1000.0;
    // connessioni is the number of connects that succeeded, not n: with n = 100 and 3 failed
    // connects it prints 97.
    printf("connessioni=%zu connessione_p99_ms=%.1f connessione_max_ms=%.1f totale_ms=%.0f errori=%d\n", tempi.size(),
           p99_ms, max_ms, totale_ms, errori);
    for (Arrivo& a : arrivi) {
        if (a.fd >= 0) close(a.fd);
    }
    close(ep);
    return errori == 0 ? 0 : 1;
}

}  // namespace carico
