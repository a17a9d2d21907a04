// The watchers of the match feed, for the benchmarks (bench/feed.sh).
//
//   osservatori guarda <port> <watchers> <seconds> <probe-nick> <password>
//       opens the watchers, prints "pronti" once each has its first frame,
//       then a probe player moves every 100 ms while the watchers read; prints
//       how long each move took to show in each watcher's frames.
//   osservatori registro <path> <megabytes> <winners>
//       writes an event log of that size with that many distinct winners.
//   osservatori classifica <port> <winners> <seconds>
//       one watcher waits until the standings count that many winners.
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channel.h"
#include "messaggi.h"
#include "collegamento.h"
#include "formati.h"
#include "feed.h"
#include "protocol.h"

namespace {

using Orologio = std::chrono::steady_clock;
using namespace std::chrono_literals;

// quando is taken when the line is parsed, not when its bytes reached the socket, so a reading
// thread that falls behind adds its own lag to the sighting.
struct Avvistamento {
    Orologio::time_point quando;
    int r, c;
};

// One watcher: its socket, the line being read, and every change of the
// probe's position it has seen.
struct Osservatore {
    int fd = -1;
    // Holds the start of a line cut by the end of a receive, until a later receive brings its
    // newline.
    std::string riga;
    bool primo_frame = false;
    bool chiuso = false;
    long frame = 0;
    std::size_t byte = 0;
    // Starting at -1 makes the first position read count as a change, so the cell where the probe
    // stood before its first move goes into visti too.
    int r = -1, c = -1;
    std::vector<Avvistamento> visti;
};

// Takes one whole line of the feed: a frame's end, or the probe's position.
void leggi_riga(Osservatore& o, const std::string& riga, const std::string& suffisso_sonda) {
    if (riga == "fine") {
        ++o.frame;
        o.primo_frame = true;
        return;
    }
    // The size test comes first because the subtraction below is unsigned and would wrap on a
    // short line. The suffix starts with a space, so a probe called "ana" does not match a line
    // ending in " mariana".
    if (riga.size() <= suffisso_sonda.size() || riga.compare(0, 2, "g ") != 0 ||
        riga.compare(riga.size() - suffisso_sonda.size(), suffisso_sonda.size(), suffisso_sonda) != 0)
        return;
    int r = -1, c = -1;
    if (std::sscanf(riga.c_str(), "g %d %d", &r, &c) != 2) return;
    // Successive frames can repeat the same cell, so only a change is stored, with the time of the
    // first frame that showed it. A cell the probe entered and left between two frames leaves no
    // entry.
    if (r != o.r || c != o.c) {
        o.r = r;
        o.c = c;
        o.visti.push_back({Orologio::now(), r, c});
    }
}

// Drains the socket without blocking, whatever mode the descriptor is in, and returns once nothing
// is left or the connection has ended. An interrupted receive also returns; the bytes stay in the
// socket for the next call.
void leggi(Osservatore& o, const std::string& suffisso_sonda) {
    char buf[65536];
    for (;;) {
        ssize_t n = recv(o.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            o.chiuso = true;
            return;
        }
        if (n < 0) return;
        o.byte += static_cast<std::size_t>(n);
        const char* p = buf;
        const char* fine = buf + n;
        while (p < fine) {
            const char* a_capo = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(fine - p)));
            const char* fine_riga = a_capo != nullptr ? a_capo : fine;
            // The length is tested before appending, so a line may pass 4096 by up to one buffer,
            // after which its remaining bytes are dropped until the newline. This bounds the
            // memory used when no newline comes.
            if (o.riga.size() < 4096) o.riga.append(p, static_cast<std::size_t>(fine_riga - p));
            if (a_capo == nullptr) break;
            leggi_riga(o, o.riga, suffisso_sonda);
            o.riga.clear();
            p = a_capo + 1;
        }
    }
}

// Reads the watchers of one thread until fine.
void lettore(std::vector<Osservatore*> miei, const std::string& suffisso, Orologio::time_point fine) {
    int ep = epoll_create1(EPOLL_CLOEXEC);
    for (std::size_t i = 0; i < miei.size(); ++i) {
        epoll_event e{};
        e.events = EPOLLIN;
        // The event carries the index into miei, which is how the loop below gets back from a
        // ready socket to its watcher.
        e.data.u64 = i;
        epoll_ctl(ep, EPOLL_CTL_ADD, miei[i]->fd, &e);
    }
    epoll_event eventi[256];
    while (Orologio::now() < fine) {
        // The 50 ms timeout lets the loop check the clock even when no watcher receives anything;
        // without it a silent feed would hold the thread past fine.
        int n = epoll_wait(ep, eventi, 256, 50);
        for (int i = 0; i < n; ++i) {
            Osservatore& o = *miei[eventi[i].data.u64];
            leggi(o, suffisso);
            // A socket at end of stream stays readable, so leaving it in the set would wake
            // epoll_wait again and again. The descriptor itself stays open here, since riassumi
            // closes it.
            if (o.chiuso) epoll_ctl(ep, EPOLL_CTL_DEL, o.fd, nullptr);
        }
    }
    close(ep);
}

// A move that changed the probe's cell: the cell it reached, and the time just before the command
// was sent, so the delays measured from it include the server's handling of the move.
struct Mossa {
    Orologio::time_point inviata;
    int r, c;
};

// One move of the probe and its answer; false when the connection failed.
bool muovi_sonda(carico::ConnessioneInGioco& g, char tasto, std::vector<Mossa>& mosse) {
    auto comando = protocol::comando(tasto, g.r, g.c);
    Orologio::time_point t = Orologio::now();
    char risposta[protocol::LUNG_POSIZIONE];
    // The first byte is read alone because it may be a notice instead of a coordinate, and waiting
    // for two more bytes could then last the whole timeout.
    if (!carico::invia_tutto(g.fd, comando.data(), comando.size()) ||
        !carico::leggi_esatti(g.fd, risposta, 1, carico::Millis(5000)) || protocol::e_avviso(risposta[0]) ||
        !carico::leggi_esatti(g.fd, risposta + 1, 2, carico::Millis(5000)))
        return false;
    // A clue's text follows the position, up to a newline. It has to be consumed here, or its
    // bytes would be read as the answer to the next move.
    if (risposta[2] == protocol::CELLA_INDIZIO_LEGGIBILE) {
        char ch = 0;
        while (ch != '\n' && carico::leggi_esatti(g.fd, &ch, 1, carico::Millis(5000))) {
        }
    }
    int r = protocol::coordinata(risposta[0]), c = protocol::coordinata(risposta[1]);
    // A blocked move gives back the same cell and is left out, as watchers would have no change to
    // see. muovi_fino also relies on this: it tells a blocked move by mosse not having grown.
    if (r != g.r || c != g.c) mosse.push_back({t, r, c});
    g.r = r;
    g.c = c;
    return true;
}

// Sorts v in place and takes the nearest rank, with no interpolation: for 200 values and q = 0.99,
// 0.99 * 199 = 197.01 gives index 197. An empty v gives 0.
double percentile(std::vector<double>& v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    auto k = static_cast<std::size_t>(std::lround(q * static_cast<double>(v.size() - 1)));
    return v[std::min(k, v.size() - 1)];
}

// The source of the i-th watcher: the server's bounds give the host's
// loopback 32 places and every other address 4, so the first 32 come from
// 127.0.0.1 and the others four to an address of 127.0.3.0/24.
std::string sorgente(std::size_t i) {
    constexpr std::size_t DAL_LOOPBACK = 32;
    if (i < DAL_LOOPBACK) return "";
    return "127.0.3." + std::to_string(1 + (i - DAL_LOOPBACK) / 4);
}

// Opens the watchers and reads each until its first frame.
bool apri(std::vector<Osservatore>& tutti, int porta, const std::string& suffisso) {
    for (std::size_t i = 0; i < tutti.size(); ++i) {
        Osservatore& o = tutti[i];
        o.fd = carico::connetti(porta, sorgente(i));
        if (o.fd < 0 || !carico::invia_tutto(o.fd, &protocol::OSSERVA, 1)) return false;
    }
    auto limite = Orologio::now() + 10s;
    for (Osservatore& o : tutti) {
        while (!o.primo_frame && !o.chiuso && Orologio::now() < limite) {
            leggi(o, suffisso);
            if (!o.primo_frame) std::this_thread::sleep_for(1ms);
        }
    }
    return true;
}

// The probe goes back and forth between two cells every 100 ms until fine,
// turning when blocked; the moves that changed its cell are returned.
std::vector<Mossa> muovi_fino(carico::ConnessioneInGioco& g, Orologio::time_point fine, bool& ok) {
    std::vector<Mossa> mosse;
    const char tasti[4] = {protocol::SU, protocol::DESTRA, protocol::GIU, protocol::SINISTRA};
    int dir = 0;
    ok = true;
    while (ok && Orologio::now() < fine) {
        std::size_t prima = mosse.size();
        ok = muovi_sonda(g, tasti[dir], mosse);
        // The keys are in clockwise order, so +2 is the opposite direction and +1 a quarter turn.
        // After a successful SU (0) comes GIU (2), then SU again; if GIU is blocked, SINISTRA (3)
        // is tried next.
        dir = mosse.size() > prima ? (dir + 2) % 4 : (dir + 1) % 4;
        std::this_thread::sleep_for(100ms);
    }
    return mosse;
}

// For each watcher and each move of the probe: how long until the watcher
// saw the probe on its new cell.
void riassumi(std::vector<Osservatore>& tutti, const std::vector<Mossa>& mosse, double durata) {
    std::vector<double> ritardi_ms;
    long persi = 0, frame = 0, chiusi = 0;
    std::size_t byte = 0;
    for (const Osservatore& o : tutti) {
        frame += o.frame;
        byte += o.byte;
        if (o.chiuso) ++chiusi;
        for (const Mossa& m : mosse) {
            // visti is in time order, so this finds the earliest sighting. The time condition is
            // needed because the probe keeps returning to the same cells: without it, a sighting
            // from an earlier visit would match and give a negative delay.
            auto it = std::find_if(o.visti.begin(), o.visti.end(), [&](const Avvistamento& a) {
                return a.quando >= m.inviata && a.r == m.r && a.c == m.c;
            });
            if (it == o.visti.end()) {
                ++persi;
                continue;
            }
            ritardi_ms.push_back(std::chrono::duration<double, std::milli>(it->quando - m.inviata).count());
        }
        close(o.fd);
    }
    std::size_t campioni = ritardi_ms.size();
    double n = static_cast<double>(tutti.size());
    double p50 = percentile(ritardi_ms, 0.5), p99 = percentile(ritardi_ms, 0.99), max = percentile(ritardi_ms, 1.0);
    std::printf(
        "osservatori=%zu chiusi=%ld mosse_sonda=%zu campioni=%zu persi=%ld frame_s_per_osservatore=%.1f "
        "mb_s_totali=%.1f vista_p50_ms=%.1f vista_p99_ms=%.1f vista_max_ms=%.1f\n",
        tutti.size(), chiusi, mosse.size(), campioni, persi, static_cast<double>(frame) / durata / n,
        static_cast<double>(byte) / durata / 1e6, p50, p99, max);
}

// Runs the whole feed measurement: the probe moves on the calling thread while four others read
// the watchers. Returns 1 when the setup fails or the probe loses its connection or gets a notice
// midway; in the midway case the summary is still printed.
int guarda(int porta, int n, double secondi, const std::string& sonda, const std::string& password) {
    carico::alza_limite_descrittori();
    carico::ConnessioneInGioco g = carico::entra(porta, sonda, password, carico::Millis(10000));
    if (g.fd < 0) {
        std::fprintf(stderr, "osservatori: la sonda %s non entra\n", sonda.c_str());
        return 1;
    }
    std::vector<Osservatore> tutti(static_cast<std::size_t>(n));
    const std::string suffisso = " " + sonda;
    if (!apri(tutti, porta, suffisso)) {
        std::fprintf(stderr, "osservatori: connessione fallita\n");
        return 1;
    }
    std::printf("pronti\n");
    // Into a pipe or a file stdout is fully buffered, so without the flush a script waiting for
    // this word would not see it until the program ended.
    std::fflush(stdout);

    auto inizio = Orologio::now();
    auto fine = inizio + std::chrono::duration_cast<Orologio::duration>(std::chrono::duration<double>(secondi));
    constexpr std::size_t THREAD = 4;
    std::vector<std::thread> lettori;
    for (std::size_t t = 0; t < THREAD; ++t) {
        std::vector<Osservatore*> miei;
        // Deals the watchers out in turn: with 10 of them, thread 0 gets 0, 4 and 8. The pointers
        // stay valid because tutti is not resized afterwards, and no lock is needed because no
        // watcher belongs to two threads.
        for (std::size_t i = t; i < tutti.size(); i += THREAD) miei.push_back(&tutti[i]);
        // The readers go on for half a second after the probe's deadline, so that the frames
        // showing its last moves can still arrive.
        lettori.emplace_back(lettore, std::move(miei), suffisso, fine + 500ms);
    }
    bool ok = true;
    std::vector<Mossa> mosse = muovi_fino(g, fine, ok);
    // The joins must come before riassumi, which reads visti and closes the sockets the readers
    // are using.
    for (std::thread& t : lettori) t.join();
    riassumi(tutti, mosse, std::chrono::duration<double>(Orologio::now() - inizio).count());
    close(g.fd);
    return ok ? 0 : 1;
}

// A log like a long-lived server's: matches with their map dump, logins and
// leaves, and one victory of either kind per match.
int registro(const char* percorso, long mb, int vincitori) {
    FILE* f = std::fopen(percorso, "w");
    if (f == nullptr) return 1;
    const char* data = "25/12/2026 Ora :(17:15:0)";
    std::string mappa = storico::TRATTINI_MAPPA;
    for (int r = 0; r < 20; ++r) mappa += r == 4 ? "|#  0 @ 1 O 2 3      |\n" : "|                    |\n";
    mappa += storico::TRATTINI_MAPPA;
    const long limite = mb * 1024 * 1024;
    long scritti = 0, partite = 0;
    unsigned seme = 12345;
    auto caso = [&seme](int n) {
        seme = seme * 1103515245u + 12345u;
        return static_cast<int>((seme >> 8) % static_cast<unsigned>(n));
    };
    char riga[256];
    while (scritti < limite) {
        int k = std::snprintf(riga, sizeof riga, storico::NUOVA_MAPPA, data);
        scritti += k + static_cast<long>(mappa.size());
        std::fputs(riga, f);
        std::fputs(mappa.c_str(), f);
        for (int i = 0; i < 20; ++i) {
            int chi = caso(vincitori);
            const std::string nome = "giocatore-" + std::to_string(chi);
            k = std::snprintf(riga, sizeof riga, storico::NUOVA_CONNESSIONE, "127.0.0.1", 40000 + i);
            scritti += k;
            std::fputs(riga, f);
            k = std::snprintf(riga, sizeof riga, storico::CONNESSO, nome.c_str(), data);
            scritti += k;
            std::fputs(riga, f);
            k = std::snprintf(riga, sizeof riga, storico::DISCONNESSO, nome.c_str(), data);
            scritti += k;
            std::fputs(riga, f);
        }
        // Every winner wins once before any wins twice, so all of them are in the standings.
        const std::string vince = "giocatore-" + std::to_string(partite % vincitori);
        if (partite % 2 == 0) k = std::snprintf(riga, sizeof riga, storico::VITTORIA, vince.c_str());
        else k = std::snprintf(riga, sizeof riga, storico::VITTORIA_TEMPO, data, vince.c_str(), 2);
        scritti += k;
        std::fputs(riga, f);
        ++partite;
    }
    std::fclose(f);
    std::printf("partite=%ld vincitori=%d mb=%.1f\n", partite, vincitori, static_cast<double>(scritti) / 1048576.0);
    return 0;
}

// The clock starts before the connection is made, so the printed time includes connecting as well
// as the wait for the standings. Returns 0 once the count is reached, 1 otherwise.
int classifica(int porta, long vincitori, double secondi) {
    auto inizio = Orologio::now();
    int fd = carico::connetti(porta);
    if (fd < 0 || !carico::invia_tutto(fd, &protocol::OSSERVA, 1)) return 1;
    protocol::LettoreFeed l;
    auto limite = inizio + std::chrono::duration_cast<Orologio::duration>(std::chrono::duration<double>(secondi));
    char buf[65536];
    while (Orologio::now() < limite) {
        // This receive blocks, so the deadline is checked only between chunks and depends on the
        // feed continuing to send.
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        l.aggiungi(buf, static_cast<std::size_t>(n));
        // A chunk may end several frames or none, so the reader is emptied down to Niente before
        // more bytes are received.
        for (protocol::LettoreFeed::Esito e; (e = l.prossimo()) != protocol::LettoreFeed::Esito::Niente;) {
            if (e == protocol::LettoreFeed::Esito::Frame && l.ultima().nicknames_in_classifica >= vincitori) {
                std::printf("classifica_pronta_ms=%.0f\n",
                            std::chrono::duration<double, std::milli>(Orologio::now() - inizio).count());
                close(fd);
                return 0;
            }
        }
    }
    close(fd);
    std::printf("classifica_pronta_ms=n/a\n");
    return 1;
}

}  // namespace

// argc includes the program's name and the mode, so guarda takes five arguments of its own and the
// other two modes three. Bad usage exits with 2, distinct from the 1 of a failed run.
int main(int argc, char** argv) {
    std::string modo = argc > 1 ? argv[1] : "";
    if (modo == "guarda" && argc == 7) return guarda(atoi(argv[2]), atoi(argv[3]), atof(argv[4]), argv[5], argv[6]);
    if (modo == "registro" && argc == 5) return registro(argv[2], atol(argv[3]), atoi(argv[4]));
    if (modo == "classifica" && argc == 5) return classifica(atoi(argv[2]), atol(argv[3]), atof(argv[4]));
    std::fprintf(stderr,
                 "uso: osservatori guarda <porta> <osservatori> <secondi> <sonda> <password>\n"
                 "     osservatori registro <file> <megabyte> <vincitori>\n"
                 "     osservatori classifica <porta> <vincitori> <secondi>\n");
    return 2;
}
