#include "movimento.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "channel.h"
#include "messaggi.h"
#include "protocol.h"
#include "sessione.h"

namespace carico {

namespace {

using Orologio = std::chrono::steady_clock;
// The order matters to applica: two steps on is the opposite direction, one step on is a turn.
constexpr char TASTI[4] = {protocol::SU, protocol::SINISTRA, protocol::GIU, protocol::DESTRA};
constexpr auto LIMITE_RISPOSTA = std::chrono::seconds(10);

// One player's state: last known cell, direction index, the len bytes of the answer received so
// far, and when the pending move was sent. attiva holds while the player still counts in its
// worker's attive.
struct Mossa {
    ConnessioneInGioco g;
    int dir = 0;
    char buf[256];
    std::size_t len = 0;
    Orologio::time_point inviata;
    bool attiva = true;
};

// The measured window, which opens after the warm-up. A round trip counts if its move was sent at
// or after inizio_misura and its answer was complete by fine.
struct Finestra {
    Orologio::time_point inizio_misura, fine;
};

struct Risultato {
    std::vector<std::uint32_t> campioni;
    int errori = 0, fine_partita = 0;
    // Over the measured window: the seconds the worker ran, and the seconds
    // it ran or waited for a core to run on.
    double cpu_s = 0, richiesta_s = 0;
};

// One worker of the generator: its epoll set, its share of the players and
// how many of them are still moving.
struct Lavoratore {
    int ep = -1;
    std::size_t attive = 0;
    Risultato ris;
};

// The calling thread's time on a core and waiting in the run queue, in
// seconds, as the scheduler counts them (zeros where it does not).
struct TempiThread {
    double cpu = 0, attesa = 0;
};

// The first two fields of schedstat are nanoseconds run and nanoseconds spent runnable but
// waiting, so 2500000000 becomes 2.5 seconds.
TempiThread tempi_del_thread() {
    TempiThread t;
    if (FILE* f = fopen("/proc/thread-self/schedstat", "r")) {
        unsigned long long cpu = 0, attesa = 0;
        if (fscanf(f, "%llu %llu", &cpu, &attesa) == 2) {
            t.cpu = static_cast<double>(cpu) / 1e9;
            t.attesa = static_cast<double>(attesa) / 1e9;
        }
        fclose(f);
    }
    return t;
}

bool invia_mossa(Mossa& m) {
    auto comando = protocol::comando(TASTI[m.dir], m.g.r, m.g.c);
    // Stamped before the send, so the latency includes the send call; conta_scaduti measures the
    // timeout from here too.
    m.inviata = Orologio::now();
    return invia_tutto(m.g.fd, comando.data(), comando.size());
}

// Whether buf holds a whole answer: a notice, a position reply, or a
// position reply with "+" and its clue text up to the newline.
bool completa(const Mossa& m) {
    const protocol::RispostaMossa r = protocol::leggi_risposta_mossa(m.buf, m.len);
    if (r.tipo == protocol::TipoRisposta::Incompleta) return false;
    if (r.tipo != protocol::TipoRisposta::Posizione || r.pos.cella != protocol::CELLA_INDIZIO_LEGGIBILE) return true;
    return std::memchr(m.buf + protocol::LUNG_POSIZIONE, '\n', m.len - protocol::LUNG_POSIZIONE) != nullptr;
}

// Applies a whole answer: oscillates between two cells, turning when blocked.
void applica(Mossa& m) {
    int r = protocol::coordinata(m.buf[0]);
    int c = protocol::coordinata(m.buf[1]);
    bool mosso = r != m.g.r || c != m.g.c;
    // After a move from direction 1 the next is 3, then 1 again, back and forth; if 3 is blocked,
    // the next try is (3 + 1) % 4 = 0.
    m.dir = mosso ? (m.dir + 2) % 4 : (m.dir + 1) % 4;
    m.g.r = r;
    m.g.c = c;
    m.len = 0;
}

// Retires a player from its worker; when attive reaches zero, gira ends. It must run once per
// player, since a second call would lower the count again. The socket stays open, as muovi closes
// them all at the end.
void chiudi(Lavoratore& l, Mossa& m) {
    epoll_ctl(l.ep, EPOLL_CTL_DEL, m.g.fd, nullptr);
    m.attiva = false;
    --l.attive;
}

void perdi(Lavoratore& l, Mossa& m) {
    ++l.ris.errori;
    chiudi(l, m);
}

// Reads what arrived; on a whole answer records its latency and sends the
// next move.
void ricevi(Lavoratore& l, Mossa& m, const Finestra& f) {
    ssize_t k = recv(m.g.fd, m.buf + m.len, sizeof m.buf - m.len, MSG_DONTWAIT);
    if (k < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // Zero bytes means the server closed the connection. An answer that would fill buf is an error
    // as well, so len stays at 255 or less and the next recv has room for at least one byte.
    if (k <= 0 || m.len + static_cast<std::size_t>(k) >= sizeof m.buf) return perdi(l, m);
    m.len += static_cast<std::size_t>(k);
    if (!completa(m)) return;
    auto ora = Orologio::now();
    if (protocol::e_avviso(m.buf[0])) {
        ++l.ris.fine_partita;
        return chiudi(l, m);
    }
    // With a warm-up of 1 second, a move sent at 0.9 s and answered at 1.1 s is left out, though
    // the player goes on moving.
    if (m.inviata >= f.inizio_misura && ora <= f.fine) {
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(ora - m.inviata).count();
        l.ris.campioni.push_back(static_cast<std::uint32_t>(us));
    }
    applica(m);
    if (ora >= f.fine) {
        chiudi(l, m);
    } else if (!invia_mossa(m)) {
        perdi(l, m);
    }
}

void conta_scaduti(Lavoratore& l, std::vector<Mossa>& mosse) {
    auto ora = Orologio::now();
    for (Mossa& m : mosse) {
        if (m.attiva && ora - m.inviata > LIMITE_RISPOSTA) perdi(l, m);
    }
}

Risultato gira(std::vector<Mossa>& mosse, const Finestra& f) {
    Lavoratore l;
    l.ep = epoll_create1(EPOLL_CLOEXEC);
    // Set before the first sends, because a failed send already lowers it through perdi.
    l.attive = mosse.size();
    for (std::size_t i = 0; i < mosse.size(); ++i) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = i;
        epoll_ctl(l.ep, EPOLL_CTL_ADD, mosse[i].g.fd, &e);
        mosse[i].dir = static_cast<int>(i % 4);
        if (!invia_mossa(mosse[i])) perdi(l, mosse[i]);
    }
    epoll_event eventi[256];
    // The worker's own time over the measured window: on a core (near all
    // of it, the worker is what sets the pace) and waiting for one (how much
    // others' load slowed it).
    bool iniziata = false, finita = false;
    TempiThread inizio, fine;
    while (l.attive > 0) {
        // The 100 ms timeout lets the loop look at the clock even when no answers arrive.
        int n = epoll_wait(l.ep, eventi, 256, 100);
        for (int i = 0; i < n; ++i) ricevi(l, mosse[eventi[i].data.u64], f);
        // Timeouts are looked for only in a round without events. Once the window is over,
        // answered players retire, so the silent ones are left and get swept out, which lets the
        // loop end.
        if (n == 0) conta_scaduti(l, mosse);
        auto ora = Orologio::now();
        if (!iniziata && ora >= f.inizio_misura) {
            inizio = tempi_del_thread();
            iniziata = true;
        }
        if (iniziata && !finita && ora >= f.fine) {
            fine = tempi_del_thread();
            finita = true;
        }
    }
    if (iniziata) {
        // The players may all be gone before the window closes; the second reading is then taken
        // at that point.
        if (!finita) fine = tempi_del_thread();
        l.ris.cpu_s = fine.cpu - inizio.cpu;
        // Running plus waiting time: if cpu goes from 3 to 11 and attesa from 0.5 to 1.5, cpu_s is
        // 8 and richiesta_s is 9.
        l.ris.richiesta_s = fine.cpu + fine.attesa - inizio.cpu - inizio.attesa;
    }
    close(l.ep);
    return l.ris;
}

}  // namespace

// Logs in players da to da + n - 1 on paralleli threads. The atomic counter gives each index to
// one thread, which writes only that slot, so the vector needs no lock. The result keeps index
// order without the failed logins, whose number replaces the value of falliti.
std::vector<ConnessioneInGioco> entra_tutti(int porta, const std::string& prefisso, int da, int n,
                                            const std::string& password, int paralleli, int& falliti) {
    std::vector<ConnessioneInGioco> tutti(static_cast<std::size_t>(n));
    std::atomic<int> prossimo{0};
    std::atomic<int> ko{0};
    std::vector<std::thread> lavoratori;
    for (int t = 0; t < paralleli; ++t) {
        lavoratori.emplace_back([&] {
            for (int k = prossimo++; k < n; k = prossimo++) {
                tutti[static_cast<std::size_t>(k)] = entra(porta, prefisso + std::to_string(da + k), password,
                                                           std::chrono::seconds(30));
                if (tutti[static_cast<std::size_t>(k)].fd < 0) ++ko;
            }
        });
    }
    for (std::thread& t : lavoratori) t.join();
    falliti = ko.load();
    std::vector<ConnessioneInGioco> entrati;
    for (const ConnessioneInGioco& g : tutti) {
        if (g.fd >= 0) entrati.push_back(g);
    }
    return entrati;
}

// Blocks while a bot plays one match without pauses, and returns true if the bot counted that
// match as played. The process id in the nickname keeps concurrent runs apart.
bool finisci_con_un_bot(int porta, const std::string& nome) {
    bot::Impostazioni imp;
    imp.porta = porta;
    imp.nick = nome + "-" + std::to_string(getpid());
    imp.password = nome;
    imp.pausa_min = imp.pausa_max = bot::Millis(0);
    imp.partite_max = 1;
    // Past the match clock a lone player's move wins by score.
    imp.limite_risposta = std::chrono::seconds(130);
    return bot::gioca(imp).partite == 1;
}

// Takes over the players' sockets and closes them all before returning, so the caller must not use
// them afterwards.
EsitoMovimento muovi(std::vector<ConnessioneInGioco> giocatori, double riscaldamento, double secondi, int thread,
                     pid_t server) {
    // At least one worker, and no more than there are players: 8 threads for 3 players give 3. The
    // inner max stops a negative count from turning into a huge unsigned one.
    std::size_t quanti = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(thread, 1)), 1,
                                                 std::max<std::size_t>(giocatori.size(), 1));
    std::vector<std::vector<Mossa>> gruppi(quanti);
    for (std::size_t i = 0; i < giocatori.size(); ++i) {
        Mossa m;
        m.g = giocatori[i];
        gruppi[i % gruppi.size()].push_back(m);
    }
    auto ora = Orologio::now();
    Finestra f;
    f.inizio_misura = ora +
                      std::chrono::duration_cast<Orologio::duration>(std::chrono::duration<double>(riscaldamento));
    f.fine = f.inizio_misura + std::chrono::duration_cast<Orologio::duration>(std::chrono::duration<double>(secondi));

    std::vector<Risultato> risultati(gruppi.size());
    std::vector<std::thread> lavoratori;
    for (std::size_t t = 0; t < gruppi.size(); ++t) {
        // t is captured by value because the loop changes it while the threads start; what is
        // captured by reference outlives the join.
        lavoratori.emplace_back([&, t] { risultati[t] = gira(gruppi[t], f); });
    }
    EsitoMovimento esito;
    std::this_thread::sleep_until(f.inizio_misura);
    ContiProcesso prima = conti_processo(server);
    std::this_thread::sleep_until(f.fine);
    // Read before the join, which can last beyond the window while workers wait for late answers.
    ContiProcesso dopo = conti_processo(server);
    for (std::thread& t : lavoratori) t.join();
    if (prima.letto && dopo.letto) {
        esito.server.letto = true;
        esito.server.cpu_s = dopo.cpu_s - prima.cpu_s;
        esito.server.volontari = dopo.volontari - prima.volontari;
        esito.server.involontari = dopo.involontari - prima.involontari;
    }
    std::vector<std::uint32_t> tutti;
    for (const Risultato& r : risultati) {
        tutti.insert(tutti.end(), r.campioni.begin(), r.campioni.end());
        esito.errori += r.errori;
        esito.fine_partita += r.fine_partita;
        if (secondi > 0) {
            // Averages over workers as a share of one core: 8 s and 6 s of CPU in a 10 s window
            // give cpu 0.70 and cpu_max 0.80.
            double quota = 1.0 / secondi / static_cast<double>(risultati.size());
            esito.cpu += r.cpu_s * quota;
            esito.in_coda += (r.richiesta_s - r.cpu_s) * quota;
            esito.cpu_max = std::max(esito.cpu_max, r.cpu_s / secondi);
        }
    }
    esito.sommario = riassumi(std::move(tutti), secondi);
    for (const ConnessioneInGioco& g : giocatori) close(g.fd);
    return esito;
}

}  // namespace carico
