// The baseline server of the benchmarks: the game's I/O shape (a detached
// thread per connection, one read per request, one write per answer, the
// same message sizes and socket options) with no game work behind it. What
// it reaches on a machine is the upper bound for the real server there.
//
//   server_base <port> <listen backlog>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "messaggi.h"
#include "protocol.h"

namespace {

constexpr size_t STACK_THREAD = 512 * 1024;

// The game phase: every 3-byte move gets a 3-byte position reply.
void gioca(int fd, int r, int c) {
    for (;;) {
        char comando[protocol::LUNG_COMANDO];
        if (read(fd, comando, sizeof comando) <= 0) return;
        int nr = r, nc = c;
        if (!protocol::cella_bersaglio(comando[0], r, c, nr, nc)) return;
        if (protocol::dentro_mappa(nr, nc)) {
            r = nr;
            c = nc;
        }
        const auto risposta = protocol::posizione(r, c, protocol::CELLA_LIBERA);
        if (write(fd, risposta.data(), risposta.size()) < 0) return;
    }
}

void* connessione(void* arg) {
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    int uno = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
    for (;;) {
        char richiesta[protocol::LUNG_RICHIESTA];
        ssize_t n = read(fd, richiesta, sizeof richiesta);
        if (n <= 0 || (richiesta[0] != protocol::REGISTRAZIONE && richiesta[0] != protocol::LOGIN)) break;
        char si = protocol::RISPOSTA_SI;
        if (write(fd, &si, 1) < 0) break;
        if (richiesta[0] == protocol::LOGIN) {
            // A spawn cell drawn from the descriptor, so players spread over the map.
            const int lato = protocol::RIGHE - 1;
            const int r = fd % lato, c = (fd / lato) % lato;
            const auto spawn = protocol::posizione(r, c, protocol::CELLA_GIOCATORE);
            if (write(fd, spawn.data(), spawn.size()) < 0) break;
            gioca(fd, r, c);
        }
    }
    close(fd);
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "uso: server_base <porta> <coda di ascolto>\n");
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(atoi(argv[1])));
    if (sock < 0 || bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(sock, atoi(argv[2])) != 0) {
        perror("server_base");
        return 1;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, STACK_THREAD);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    for (;;) {
        int fd = accept4(sock, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            perror("accept");
            usleep(10'000);
            continue;
        }
        pthread_t t;
        if (pthread_create(&t, &attr, connessione, reinterpret_cast<void*>(static_cast<intptr_t>(fd))) != 0) close(fd);
    }
}
