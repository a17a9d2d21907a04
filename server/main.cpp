// Start-up of the server and the accept loop.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "chiave_feed.h"
#include "door.h"
#include "event_log.h"
#include "formati.h"
#include "front_desk.h"
#include "indirizzo.h"
#include "metriche_http.h"
#include "osservatori.h"
#include "port.h"
#include "proxy_fidati.h"
#include "proxy_ingresso.h"
#include "signals.h"
#include "threads.h"
#include "throttle.h"
#include "vittorie.h"
#include "world.h"

namespace {

// Room for a burst of connections: a full accept queue drops SYNs, and the
// clients then wait a whole SYN retry (one second or more) to get in.
constexpr int CODA_ASCOLTO = SOMAXCONN;

// Descriptors kept free for new connections: once a new connection's
// descriptor reaches this close to the limit, an idle one at the front desk
// is closed to make room (descriptors are handed out lowest first, so the
// new one's number tells how many are open).
constexpr std::size_t RISERVA_DESCRITTORI = 16;

// Lets a restarted server bind its port while connections of the last run
// are still in TIME-WAIT on it. A second server that is still listening on
// the port is refused all the same.
void riusa_indirizzo(int sock) {
    int uno = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
}

int apri_file(const char* nome, int modo) { return open(nome, modo | O_CREAT | O_APPEND | O_CLOEXEC, 0700); }

constexpr const char* USO = storico::FATALE_USO;

// One socket for both families: an IPv6 one that also takes IPv4 peers (as
// ::ffff:a.b.c.d). -1 when the host has no IPv6, so that IPv4 alone serves.
int apri_ascolto_ipv6(std::uint16_t porta) {
    int sock = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        if (errno == EAFNOSUPPORT) return -1;
        error(storico::FATALE_SOCKET);
    }
    int zero = 0;
    setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    riusa_indirizzo(sock);
    sockaddr_in6 server_addr{};
    server_addr.sin6_family = AF_INET6;
    server_addr.sin6_addr = in6addr_any;
    server_addr.sin6_port = htons(porta);
    if (bind(sock, reinterpret_cast<sockaddr*>(&server_addr), sizeof server_addr) < 0) {
        int e = errno;
        close(sock);
        if (e == EAFNOSUPPORT || e == EADDRNOTAVAIL) return -1;
        error(storico::FATALE_BIND);
    }
    if (listen(sock, CODA_ASCOLTO) < 0) error(storico::FATALE_LISTEN);
    return sock;
}

int apri_ascolto(std::uint16_t porta) {
    int sock = apri_ascolto_ipv6(porta);
    if (sock >= 0) return sock;
    sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) error(storico::FATALE_SOCKET);
    riusa_indirizzo(sock);
    sockaddr_in server_addr{};
    server_addr.sin_family = AF_INET;
    server_addr.sin_addr.s_addr = htonl(INADDR_ANY);
    server_addr.sin_port = htons(porta);
    if (bind(sock, reinterpret_cast<sockaddr*>(&server_addr), sizeof server_addr) < 0) error(storico::FATALE_BIND);
    if (listen(sock, CODA_ASCOLTO) < 0) error(storico::FATALE_LISTEN);
    return sock;
}

// The trusted proxies of the environment. A variable that cannot be read
// as a list stops the server before it opens anything: serving with a
// list other than the one the host meant would trust or count the wrong peers.
void leggi_proxy_fidati() {
    std::string errore;
    std::optional<ProxyFidati> elenco = ProxyFidati::leggi(std::getenv(VARIABILE_PROXY_FIDATI), errore);
    if (!elenco) {
        fprintf(stderr,
                "%s non valido (\"%s\"): servono indirizzi o blocchi separati da virgole, "
                "come 127.0.0.1,::1,10.0.0.0/8\n",
                VARIABILE_PROXY_FIDATI, errore.c_str());
        exit(1);
    }
    imposta_proxy_fidati(std::move(*elenco));
}

void registra_avvio(const char* porta) {
    char data[LUNG_DATA];
    DataNow(data);
    char testo[256];
    testo_per_log(testo, sizeof testo, porta);
    char riga[sizeof testo + LUNG_DATA + 64];
    snprintf(riga, sizeof riga, storico::AVVIO, testo, data);
    stampaLog(fdlog, riga);
}

// Failures of one accept that say nothing about the listening socket: the
// server goes on, pausing first when descriptors or memory have run out.
bool errore_passeggero(int e, bool& pausa) {
    pausa = e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM;
    return pausa || e == ECONNABORTED || e == EINTR || e == EPROTO || e == EPERM || e == EAGAIN;
}

// Waits for a connection or for the interrupt; false once the interrupt came.
bool attendi_connessione(int sock, int avviso) {
    pollfd attese[2] = {{sock, POLLIN, 0}, {avviso, POLLIN, 0}};
    for (;;) {
        if (poll(attese, 2, -1) < 0) {
            if (errno == EINTR) continue;
            error(storico::FATALE_ACCEPT);
        }
        if (attese[1].revents != 0) return false;
        if (attese[0].revents != 0) return true;
    }
}

// Out of descriptors or memory at an accept. Out of descriptors, an idle
// connection makes room and the waiting one is taken at once; but while one
// closed for that is still being let go by its handler (slow on a busy
// machine), a short pause instead: closing another at every accept that
// fails meanwhile would empty the front desk for one descriptor. With
// nobody to close, or out of memory, a longer pause.
void fai_posto_o_attendi(int e) {
    const bool descrittori = e == EMFILE || e == ENFILE;
    if (descrittori && porta_chiusure_in_corso()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
    }
    if (descrittori && porta_fai_posto()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// A connection closed because no thread could be started for it.
void registra_thread_mancato(const Pari& pari) {
    char data[LUNG_DATA];
    DataNow(data);
    char riga[LUNG_TESTO_INDIRIZZO + LUNG_DATA + 128];
    snprintf(riga, sizeof riga, storico::CHIUSA_SENZA_THREAD, pari.testo, pari.porta, data);
    stampaLog(fdlog, riga);
}

void servi(int sock, int avviso, std::size_t limite) {
    while (attendi_connessione(sock, avviso)) {
        sockaddr_storage client_addr{};
        socklen_t lung = sizeof client_addr;
        int connected = accept4(sock, reinterpret_cast<sockaddr*>(&client_addr), &lung, SOCK_CLOEXEC);
        if (connected < 0) {
            int e = errno;
            bool pausa = false;
            if (!errore_passeggero(e, pausa)) error(storico::FATALE_ACCEPT);
            if (pausa) fai_posto_o_attendi(e);
            continue;
        }
        const bool pressione = static_cast<std::size_t>(connected) + RISERVA_DESCRITTORI >= limite;
        Pari pari = descrivi_pari(client_addr);
        // From a trusted proxy, whose connection it is may not be known yet:
        // under pressure, one whose header (or first request) has come
        // already is counted by its client at once, not among the silent.
        bool da_riconoscere = proxy_fidati().contiene(client_addr);
        if (da_riconoscere && pressione) {
            if (std::optional<Pari> noto = pari_gia_arrivato(connected, pari)) {
                pari = *noto;
                da_riconoscere = false;
            }
        }
        if (!porta_entra(connected, pari, pressione, limite, da_riconoscere)) {
            // Its address already holds its share while descriptors are short.
            close(connected);
            continue;
        }
        // One still to be known makes room once its client is known.
        if (pressione && !da_riconoscere) porta_fai_posto(connected);
        if (!avvia_thread_staccato(funzione, reinterpret_cast<void*>(static_cast<intptr_t>(connected)))) {
            // No thread for this one connection: it is closed and the server goes on.
            registra_thread_mancato(pari);
            porta_esce(connected);
            close(connected);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // Its line in the log is the handler's, which may first learn the
        // client's address from a trusted proxy.
        freno::riordina();
    }
}

}  // namespace

int main(int argc, char** argv) {
    limita_arene_malloc();
    // A mistyped port is refused before the files are opened, so that it
    // leaves nothing behind in the directory it was typed in.
    std::uint16_t porta = 0;
    if (argc == 2 && !protocol::parse_port(argv[1], porta)) error(USO);
    int porta_m = 0;
    if (!porta_metriche(porta_m)) error(storico::FATALE_PORTA_METRICHE);
    leggi_proxy_fidati();
    fdutente = apri_file("utenti.txt", O_RDWR);
    fdlog = apri_file("log.txt", O_WRONLY);
    int avviso[2];
    if (pipe2(avviso, O_CLOEXEC) != 0) error(storico::FATALE_SOCKET);
    installa_segnali(avviso[1]);
    if (fdutente < 0 || fdlog < 0) error(storico::FATALE_FILE);
    vittorie_carica(open("log.txt", O_RDONLY | O_CLOEXEC));
    if (argc != 2) error(USO);

    std::size_t limite = alza_limite_descrittori();
    int sock = apri_ascolto(porta);
    // The web page's key to its own place on the feed; without it the page
    // shares the places of every watcher.
    crea_chiave_feed();
    if (porta_m != 0) avvia_metriche(porta_m, avviso[0]);
    registra_avvio(argv[1]);
    servi(sock, avviso[0], limite);

    // Interrupted: no more connections. The players and the match go on, and
    // the process ends with status 0 when its last thread has ended.
    close(sock);
    osservatori_alla_chiusura();
    pthread_exit(nullptr);
}
