// spettatori <web port> <game port> <viewers> <seconds> <nick> <password>:
// the load of many visitors on tesoro-web. Each viewer keeps a keep-alive
// connection and asks /stato.json every 500 ms, as the page's script does,
// timing each answer (four epoll threads drive all the viewers). Meanwhile one player (nick, already registered with
// password) steps between two cells every 1.5 s, and each viewer notes how
// long after the step's answer its next poll showed the new position. Prints
// one line: richieste=N p50_ms p99_ms max_ms vista_p50_ms vista_p99_ms
// vista_max_ms errori=N.
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
#include "protocol.h"

namespace {

using Orologio = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto PERIODO = 500ms;
constexpr auto PASSO = 1500ms;

// The mover's position and when the server answered the step that put it there.
struct Posizione {
    std::mutex m;
    std::string testo;  // "\"riga\":R,\"colonna\":C" as /stato.json writes it
    Orologio::time_point quando{};
};

std::atomic<bool> fine{false};

double ms(Orologio::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double>& v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1));
    return v[i];
}

struct Misure {
    std::vector<double> risposte, viste;
    long errori = 0;
};

// One viewer: its keep-alive connection, when its next poll is due, and
// what it has read of the answer it waits for.
struct Spettatore {
    int fd = -1;
    bool in_attesa = false;
    Orologio::time_point prossima{}, inviata{};
    std::string dati;
    std::string visto;  // the mover's position in its last answer
};

const char RICHIESTA[] = "GET /stato.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// The body of a whole answer at the start of dati (removed from it), or
// false while it is not all there.
bool risposta_intera(std::string& dati, std::string& corpo) {
    std::size_t fine_testa = dati.find("\r\n\r\n");
    if (fine_testa == std::string::npos) return false;
    const char* cl = strcasestr(dati.c_str(), "Content-Length:");
    if (cl == nullptr) return false;
    std::size_t lunghezza = static_cast<std::size_t>(atol(cl + 15));
    if (dati.size() < fine_testa + 4 + lunghezza) return false;
    corpo = dati.substr(fine_testa + 4, lunghezza);
    dati.erase(0, fine_testa + 4 + lunghezza);
    return true;
}

// Notes the answer's time and whether it shows the mover's latest step.
void prendi(Spettatore& v, const std::string& corpo, const std::string& chiave, Posizione& pos, Misure& out) {
    auto ora = Orologio::now();
    out.risposte.push_back(ms(ora - v.inviata));
    auto at = corpo.find(chiave);
    if (at == std::string::npos) return;
    std::size_t da = at + chiave.size();
    std::string qui = corpo.substr(da, corpo.find(",\"indizi\"", da) - da);
    std::lock_guard<std::mutex> b(pos.m);
    if (qui != v.visto && qui == pos.testo && !v.visto.empty()) out.viste.push_back(ms(ora - pos.quando));
    v.visto = qui;
}

void chiudi(Spettatore& v, int ep, Misure& out) {
    ++out.errori;
    epoll_ctl(ep, EPOLL_CTL_DEL, v.fd, nullptr);
    close(v.fd);
    v.fd = -1;
    v.in_attesa = false;
    v.dati.clear();
}

// Sends the polls that are due (connecting first where needed); returns
// when the next one is due, at most 100 ms from now.
Orologio::time_point invia_dovute(std::vector<Spettatore>& vs, int porta, int ep, Misure& out) {
    auto ora = Orologio::now();
    auto sveglia = ora + 100ms;
    for (std::size_t i = 0; i < vs.size(); ++i) {
        Spettatore& v = vs[i];
        if (v.in_attesa) continue;
        if (v.prossima > ora) {
            sveglia = std::min(sveglia, v.prossima);
            continue;
        }
        if (v.fd < 0 && (v.fd = carico::connetti(porta)) >= 0) {
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.u64 = i;
            epoll_ctl(ep, EPOLL_CTL_ADD, v.fd, &e);
        }
        if (v.fd < 0) {
            ++out.errori;
            v.prossima = ora + 100ms;
            continue;
        }
        v.inviata = ora;
        if (!carico::invia_tutto(v.fd, RICHIESTA, sizeof RICHIESTA - 1)) {
            chiudi(v, ep, out);
            continue;
        }
        v.in_attesa = true;
        v.prossima += PERIODO;
    }
    return sveglia;
}

// Reads what the ready connections have, and takes each whole answer.
void leggi_pronte(std::vector<Spettatore>& vs, const epoll_event* eventi, int n, int ep, const std::string& chiave,
                  Posizione& pos, Misure& out) {
    char buf[16384];
    for (int k = 0; k < n; ++k) {
        Spettatore& v = vs[eventi[k].data.u64];
        ssize_t letti = read(v.fd, buf, sizeof buf);
        if (letti <= 0) {
            chiudi(v, ep, out);
            continue;
        }
        v.dati.append(buf, static_cast<std::size_t>(letti));
        std::string corpo;
        if (v.in_attesa && risposta_intera(v.dati, corpo)) {
            v.in_attesa = false;
            prendi(v, corpo, chiave, pos, out);
        }
    }
}

// A share of the viewers on one thread: an epoll set of their connections,
// each sending its next poll when due.
void gruppo(int porta, const std::string& nick, Posizione& pos, Misure& out, std::size_t quanti, int primo) {
    const std::string chiave = "\"nick\":\"" + nick + "\",";
    int ep = epoll_create1(EPOLL_CLOEXEC);
    std::vector<Spettatore> vs(quanti);
    auto inizio = Orologio::now();
    for (std::size_t i = 0; i < quanti; ++i)  // polls spread over the period
        vs[i].prossima = inizio + std::chrono::milliseconds((primo + static_cast<int>(i)) % 500);
    std::vector<epoll_event> eventi(quanti);
    while (!fine) {
        auto sveglia = invia_dovute(vs, porta, ep, out);
        // Rounded up: a wait rounded down to 0 would spin until the poll is due.
        auto attesa = std::chrono::ceil<std::chrono::milliseconds>(sveglia - Orologio::now()).count();
        int n = epoll_wait(ep, eventi.data(), static_cast<int>(eventi.size()), std::max(static_cast<int>(attesa), 0));
        leggi_pronte(vs, eventi.data(), n, ep, chiave, pos, out);
    }
    for (auto& v : vs)
        if (v.fd >= 0) close(v.fd);
    close(ep);
}

void muovi(int porta, const std::string& nick, const std::string& password, Posizione& pos) {
    auto g = carico::entra(porta, nick, password, 5000ms);
    if (g.fd < 0) {
        fprintf(stderr, "spettatori: %s cannot log in\n", nick.c_str());
        return;
    }
    const char tasti[] = {protocol::DESTRA, protocol::SINISTRA, protocol::GIU, protocol::SU};
    int verso = 0;
    while (!fine) {
        std::this_thread::sleep_for(PASSO);
        for (int prova = 0; prova < 4; ++prova) {
            char k = tasti[(verso + prova) % 4];
            const auto cmd = protocol::comando(k, g.r, g.c);
            char risposta[protocol::LUNG_POSIZIONE];
            if (!carico::invia_tutto(g.fd, cmd.data(), cmd.size()) || !carico::leggi_esatti(g.fd, risposta, 1, 2000ms))
                return;
            if (protocol::e_avviso(risposta[0])) return;  // the match is over
            if (!carico::leggi_esatti(g.fd, risposta + 1, 2, 2000ms)) return;
            const auto p = protocol::leggi_posizione(risposta, sizeof risposta);
            if (!p) return;
            const int r = p->riga, c = p->colonna;
            if (r == g.r && c == g.c) continue;
            g.r = r, g.c = c;
            verso ^= 1;  // back and forth
            std::lock_guard<std::mutex> b(pos.m);
            pos.testo = "\"riga\":" + std::to_string(r) + ",\"colonna\":" + std::to_string(c);
            pos.quando = Orologio::now();
            break;
        }
    }
    close(g.fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        fprintf(stderr, "uso: spettatori <porta web> <porta gioco> <spettatori> <secondi> <nick> <password>\n");
        return 2;
    }
    int web = atoi(argv[1]), gioco = atoi(argv[2]), quanti = atoi(argv[3]), secondi = atoi(argv[4]);
    std::string nick = argv[5], password = argv[6];
    Posizione pos;
    // A few threads poll every connection, as a load generator should: the
    // viewers' own cost on this machine stays small beside the server's.
    constexpr int FILI = 4;
    std::vector<Misure> misure(FILI);
    std::vector<std::thread> fili;
    for (int f = 0; f < FILI; ++f) {
        int primo = quanti * f / FILI, ultimo = quanti * (f + 1) / FILI;
        fili.emplace_back(gruppo, web, nick, std::ref(pos), std::ref(misure[static_cast<std::size_t>(f)]),
                          static_cast<std::size_t>(ultimo - primo), primo);
    }
    std::thread mosse(muovi, gioco, nick, password, std::ref(pos));
    std::this_thread::sleep_for(std::chrono::seconds(secondi));
    fine = true;
    mosse.join();
    for (auto& f : fili) f.join();
    std::vector<double> risposte, viste;
    long errori = 0;
    for (auto& m : misure) {
        risposte.insert(risposte.end(), m.risposte.begin(), m.risposte.end());
        viste.insert(viste.end(), m.viste.begin(), m.viste.end());
        errori += m.errori;
    }
    std::size_t n = risposte.size(), v = viste.size();
    double p50 = percentile(risposte, 0.5), p99 = percentile(risposte, 0.99), mx = n ? risposte.back() : 0;
    double v50 = percentile(viste, 0.5), v99 = percentile(viste, 0.99), vmx = v ? viste.back() : 0;
    printf(
        "richieste=%zu p50_ms=%.2f p99_ms=%.2f max_ms=%.2f viste=%zu vista_p50_ms=%.1f vista_p99_ms=%.1f "
        "vista_max_ms=%.1f errori=%ld\n",
        n, p50, p99, mx, v, v50, v99, vmx, errori);
    return 0;
}
