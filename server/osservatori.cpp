#include "osservatori.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "chiave_feed.h"
#include "cronaca.h"
#include "door.h"
#include "formati.h"
#include "metriche.h"
#include "event_log.h"
#include "feed.h"
#include "gestori.h"
#include "threads.h"
#include "vittorie.h"
#include "world.h"

namespace {

using Orologio = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A frame goes out at least this often, for the clock, even when nothing else changed.
constexpr auto BATTITO = 1s;
// A refusal is logged at most this often per address.
constexpr auto PAUSA_REGISTRO_RIFIUTI = 60s;
// The addresses whose last refusal is remembered, at most.
constexpr std::size_t MAX_RIFIUTI_RICORDATI = 4096;
// What is read and thrown away from one watcher in one round, at most.
constexpr int LETTURE_PER_GIRO = 4;
// The send buffer of a watcher's socket (the kernel doubles it): several
// frames of a crowded match.
constexpr int BUFFER_OSSERVATORE = 256 * 1024;
// The bytes a watcher's socket may hold unsent, the next frame included. A
// frame that would pass it is not sent at all: the watcher is dropped, so no
// watcher ever gets part of a frame. It is well above the largest frame (400
// players and 100 standings rows of the longest names, about 110 KiB).
constexpr int CODA_MASSIMA_OSSERVATORE = 192 * 1024;
// A watcher has fallen behind when its socket holds bytes it cannot send
// though all it was sent has been acknowledged: the watcher's own receive
// buffer is full, so it has not read what it was sent. One that stays behind this long, at every frame sent to it, is
// dropped, however slowly a quiet match would fill its buffers.
constexpr auto RITARDO_MASSIMO = 5s;

struct Osservatore {
    int fd = -1;
    ChiaveIndirizzo indirizzo;
    bool nuovo = true;        // the header and the first frame have not gone out yet
    bool via = false;         // to be dropped at the end of this round
    bool con_chiave = false;  // in a place of those kept for the host's key
    bool indietro = false;    // had bytes it could not take at the last frame sent
    std::chrono::steady_clock::time_point indietro_da{};
    std::chrono::steady_clock::time_point ultimo_invio{};
};

// The bounds and the hand-over from the front desk, read and written only
// with mutex_osservatori held. It is never held while writing to a socket,
// and never taken with mymutex held.
Mutex mutex_osservatori;
std::condition_variable sveglia;
struct Registro {
    std::vector<Osservatore> in_arrivo;  // handed over, not yet taken by the feed thread
    std::size_t totale = 0;              // in_arrivo and those of the feed thread
    std::size_t con_chiave = 0;          // of the places kept for the key, not in totale
    std::size_t dal_loopback = 0;        // of totale, those of the host's loopback
    std::unordered_map<ChiaveIndirizzo, std::size_t, HashChiaveIndirizzo> per_indirizzo;
    std::unordered_map<ChiaveIndirizzo, Orologio::time_point, HashChiaveIndirizzo> rifiuti_registrati;
    bool thread_avviato = false;
};
Registro& registro() REQUIRES(mutex_osservatori) {
    static Registro r;
    return r;
}

void* ciclo_feed(void*);

enum class Ammissione { Ammesso, Troppi, TroppiDaQuestoIndirizzo };

// Whether the watcher may have a place. The loopback takes only its own
// places, every other address at most its four of the rest.
Ammissione posto_per(Registro& r, const ChiaveIndirizzo& indirizzo, bool con_chiave) REQUIRES(mutex_osservatori) {
    if (con_chiave) return r.con_chiave < POSTI_CON_CHIAVE ? Ammissione::Ammesso : Ammissione::Troppi;
    if (indirizzo_del_loopback(indirizzo))
        return r.dal_loopback < RISERVATI_AL_LOOPBACK ? Ammissione::Ammesso : Ammissione::Troppi;
    if (r.totale - r.dal_loopback >= MAX_OSSERVATORI - RISERVATI_AL_LOOPBACK) return Ammissione::Troppi;
    auto it = r.per_indirizzo.find(indirizzo);
    std::size_t da_qui = it == r.per_indirizzo.end() ? 0 : it->second;
    return da_qui < MAX_OSSERVATORI_PER_INDIRIZZO ? Ammissione::Ammesso : Ammissione::TroppiDaQuestoIndirizzo;
}

Ammissione ammetti(int fd, const ChiaveIndirizzo& indirizzo, bool con_chiave) EXCLUDES(mutex_osservatori) {
    {
        Blocco lock(mutex_osservatori);
        Registro& r = registro();
        Ammissione a = posto_per(r, indirizzo, con_chiave);
        if (a != Ammissione::Ammesso) return a;
        if (!r.thread_avviato) {
            // Threads have run out for now: this watcher is turned away, the next may find one.
            if (!avvia_thread_staccato(ciclo_feed, nullptr)) return Ammissione::Troppi;
            r.thread_avviato = true;
        }
        if (con_chiave) {
            ++r.con_chiave;
        } else {
            ++r.totale;
            if (indirizzo_del_loopback(indirizzo)) ++r.dal_loopback;
            ++r.per_indirizzo[indirizzo];
        }
        Osservatore o{fd, indirizzo};
        o.con_chiave = con_chiave;
        r.in_arrivo.push_back(o);
    }
    sveglia.notify_one();
    return Ammissione::Ammesso;
}

// Whether this refusal is to be logged: the first of its address in a minute.
bool rifiuto_da_registrare(const ChiaveIndirizzo& indirizzo) EXCLUDES(mutex_osservatori) {
    Blocco lock(mutex_osservatori);
    auto& visti = registro().rifiuti_registrati;
    Orologio::time_point ora = Orologio::now();
    if (visti.size() >= MAX_RIFIUTI_RICORDATI) {
        std::erase_if(visti, [ora](const auto& v) { return ora - v.second >= PAUSA_REGISTRO_RIFIUTI; });
        if (visti.size() >= MAX_RIFIUTI_RICORDATI) visti.clear();
    }
    auto [it, nuovo] = visti.try_emplace(indirizzo, ora);
    if (nuovo) return true;
    if (ora - it->second < PAUSA_REGISTRO_RIFIUTI) return false;
    it->second = ora;
    return true;
}

// The peer's address, as the other lines of the log show it.
void registra_rifiuto(const Connessione& c, const char* motivo) {
    char data[LUNG_DATA];
    DataNow(data);
    char riga[LUNG_TESTO_INDIRIZZO + LUNG_DATA + 128];
    snprintf(riga, sizeof riga, storico::OSSERVATORE_RIFIUTATO, c.testo_indirizzo, motivo, data);
    stampaLog(fdlog, riga);
}

// The watcher leaves: its descriptor is closed and its place freed.
void congeda(const Osservatore& o) EXCLUDES(mutex_osservatori) {
    porta_esce(o.fd);
    close(o.fd);
    Blocco lock(mutex_osservatori);
    Registro& r = registro();
    if (o.con_chiave) {
        --r.con_chiave;
        return;
    }
    --r.totale;
    if (indirizzo_del_loopback(o.indirizzo)) --r.dal_loopback;
    auto it = r.per_indirizzo.find(o.indirizzo);
    if (it != r.per_indirizzo.end() && --it->second == 0) r.per_indirizzo.erase(it);
}

// One send that never waits: all of it goes into the socket buffer or the
// watcher is dropped, since a part would leave its stream broken. What the
// socket holds already is looked at first, so that the kernel is never
// handed more than it has room for.
bool manda(int fd, const std::string& byte) {
    int in_coda = 0;
    if (ioctl(fd, SIOCOUTQ, &in_coda) != 0 || in_coda < 0 ||
        static_cast<std::size_t>(in_coda) + byte.size() > static_cast<std::size_t>(CODA_MASSIMA_OSSERVATORE))
        return false;
    for (;;) {
        ssize_t n = send(fd, byte.data(), byte.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return n == static_cast<ssize_t>(byte.size());
    }
}

// Whether the socket holds bytes it may not send because the peer's window
// is closed while everything sent has been acknowledged: the peer's system
// took every byte and its reader is taking none. Bytes still unacknowledged
// mean a network that is slow or down for the moment, which TCP's own
// timeouts see to.
bool non_inviati(int fd) {
    int quanti = 0;
    if (ioctl(fd, SIOCOUTQNSD, &quanti) != 0 || quanti <= 0) return false;
    tcp_info info{};
    socklen_t n = sizeof info;
    return getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &n) == 0 && info.tcpi_unacked == 0;
}

// After a frame went to the watcher: false once it has been behind for
// longer than RITARDO_MASSIMO.
bool al_passo(Osservatore& o, Orologio::time_point ora) {
    if (!non_inviati(o.fd)) {
        o.indietro = false;
        return true;
    }
    if (!o.indietro) {
        o.indietro = true;
        o.indietro_da = ora;
    }
    return ora - o.indietro_da < RITARDO_MASSIMO;
}

// Reads and drops what the watchers sent, and finds those that have gone: a
// watcher that closes its side is gone, as a client at the front desk is.
void svuota_ingressi(std::vector<Osservatore>& attivi, std::vector<pollfd>& attese) {
    attese.resize(attivi.size());
    for (std::size_t i = 0; i < attivi.size(); ++i) attese[i] = pollfd{attivi[i].fd, POLLIN, 0};
    if (poll(attese.data(), attese.size(), 0) <= 0) return;
    char scarto[4096];
    for (std::size_t i = 0; i < attivi.size(); ++i) {
        Osservatore& o = attivi[i];
        short r = attese[i].revents;
        if ((r & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            o.via = true;
            continue;
        }
        if ((r & POLLIN) == 0) continue;
        for (int k = 0; k < LETTURE_PER_GIRO; ++k) {
            ssize_t n = recv(o.fd, scarto, sizeof scarto, MSG_DONTWAIT);
            if (n > 0) continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) o.via = true;
            break;
        }
    }
}

// The state of the feed thread from one round to the next.
struct Feed {
    std::vector<Osservatore> attivi;
    std::vector<pollfd> attese;
    CopiaPartita copia;
    std::vector<protocol::VoceClassifica> classifica;
    long in_classifica = 0;
    unsigned long visto_classifica = 0;
    bool primo = true;
    std::string frame;
    std::string con_intestazione;
};

// Sleeps for at most one period, and takes the watchers just handed over.
// False when no watcher is left: the thread ends, and the next watcher
// starts another.
bool attendi_turno(Feed& f) EXCLUDES(mutex_osservatori) {
    Blocco lock(mutex_osservatori);
    Registro& r = registro();
    if (f.attivi.empty() && r.in_arrivo.empty()) {
        r.thread_avviato = false;
        return false;
    }
    lock.attendi_per(sveglia, PERIODO_FEED, [&r]() REQUIRES(mutex_osservatori) { return !r.in_arrivo.empty(); });
    for (Osservatore& o : r.in_arrivo) f.attivi.push_back(o);
    r.in_arrivo.clear();
    return true;
}

// Copies the match in one short hold of mymutex and encodes its frame;
// true when its bytes differ from the last frame's. The game itself counts
// nothing for the feed: a copy every round, only while someone watches,
// costs the movers less than any mark on their path would.
bool aggiorna_frame(Feed& f) EXCLUDES(mymutex) {
    unsigned long cambi_classifica = vittorie_versione();
    if (f.primo || cambi_classifica != f.visto_classifica) {
        f.visto_classifica = cambi_classifica;
        vittorie_migliori(protocol::FEED_MAX_CLASSIFICA, f.classifica, f.in_classifica);
    }
    f.primo = false;
    {
        Blocco lock(mymutex);
        copia_partita(f.copia);
    }
    protocol::Istantanea s = istantanea_da(f.copia);
    s.classifica = f.classifica;
    s.nicknames_in_classifica = f.in_classifica;
    std::string frame = protocol::codifica_feed(s);
    if (frame == f.frame) return false;
    f.frame = std::move(frame);
    return true;
}

void giro(Feed& f) {
    bool cambiato = aggiorna_frame(f);
    Orologio::time_point ora = Orologio::now();
    bool nuovi = false;
    for (const Osservatore& o : f.attivi) nuovi = nuovi || o.nuovo;
    if (nuovi) f.con_intestazione = std::string(protocol::FEED_INTESTAZIONE) + "\n" + f.frame;
    for (Osservatore& o : f.attivi) {
        if (o.nuovo) {
            o.nuovo = false;
            o.via = !manda(o.fd, f.con_intestazione);
        } else if (cambiato || ora - o.ultimo_invio >= BATTITO) {
            o.via = !manda(o.fd, f.frame);
        } else {
            continue;
        }
        o.via = o.via || !al_passo(o, ora);
        o.ultimo_invio = ora;
    }
    svuota_ingressi(f.attivi, f.attese);
    for (const Osservatore& o : f.attivi)
        if (o.via) congeda(o);
    std::erase_if(f.attivi, [](const Osservatore& o) { return o.via; });
}

std::atomic<bool> in_chiusura{false};

// The server is stopping and nobody plays or waits at the front desk any
// more: every watcher is let go.
void congeda_se_in_chiusura(Feed& f) {
    if (!in_chiusura.load() || gestori_aperti() > 0) return;
    for (const Osservatore& o : f.attivi) congeda(o);
    f.attivi.clear();
}

void* ciclo_feed(void*) {
    Feed f;
    while (attendi_turno(f)) {
        giro(f);
        congeda_se_in_chiusura(f);
    }
    return nullptr;
}

}  // namespace

bool indirizzo_del_loopback(const ChiaveIndirizzo& indirizzo) {
    // ::1 is counted by its /64, ::/64, which no remote peer can come from.
    return indirizzo == ChiaveIndirizzo::da_ipv4(INADDR_LOOPBACK) || indirizzo == ChiaveIndirizzo{true, 0};
}

bool osserva(Connessione& c, const char* dopo) {
    // A watcher waits for nothing from now on: the door may close it like
    // any idle connection when descriptors run short. Marked before the
    // hand-over, after which the descriptor is no longer this handler's.
    porta_chiudibile(c.conn, true);
    // Room for a few frames and no more: a watcher that does not keep up
    // fills it soon and is dropped.
    int spazio = BUFFER_OSSERVATORE;
    setsockopt(c.conn, SOL_SOCKET, SO_SNDBUF, &spazio, sizeof spazio);
    Ammissione a = ammetti(c.conn, c.indirizzo, chiave_feed_giusta(dopo));
    if (a == Ammissione::Ammesso) {
        c.conn = -1;
        return true;
    }
    porta_chiudibile(c.conn, false);
    metriche::rifiuto(metriche::Rifiuto::Osservatori);
    bool troppi = a == Ammissione::Troppi;
    std::string risposta = std::string(protocol::FEED_INTESTAZIONE) + "\n" +
                           std::string(troppi ? protocol::FEED_RIFIUTO_TROPPI : protocol::FEED_RIFIUTO_INDIRIZZO) +
                           "\n";
    if (rifiuto_da_registrare(c.indirizzo))
        registra_rifiuto(c, troppi ? "troppi osservatori" : "troppi osservatori da questo indirizzo");
    invia(c, risposta.data(), risposta.size());
    return false;
}

void osservatori_alla_chiusura() { in_chiusura.store(true); }

std::size_t osservatori_attivi() {
    Blocco lock(mutex_osservatori);
    return registro().totale;
}
