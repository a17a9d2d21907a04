// spettatori <web port> <game port> <viewers> <seconds> <nick> <password>:
// the load of many visitors on tesoro-web. Each viewer keeps a keep-alive
// connection and asks /stato.json every 500 ms, as the page's script does,
// timing each answer. Meanwhile one player (nick, already registered with
// password) steps between two cells every 1.5 s, and each viewer notes how
// long after the step's answer its next poll showed the new position. Prints
// one line: richieste=N p50_ms p99_ms max_ms vista_p50_ms vista_p99_ms
// vista_max_ms errori=N.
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

// One GET of /stato.json on a keep-alive connection: the body, or "" on error.
std::string chiedi(int fd) {
    static const char richiesta[] = "GET /stato.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (!carico::invia_tutto(fd, richiesta, sizeof richiesta - 1)) return "";
    std::string dati;
    char buf[16384];
    std::size_t fine_testa = std::string::npos, lunghezza = 0;
    while (true) {
        if (fine_testa != std::string::npos && dati.size() >= fine_testa + 4 + lunghezza)
            return dati.substr(fine_testa + 4, lunghezza);
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return "";
        dati.append(buf, static_cast<std::size_t>(n));
        if (fine_testa == std::string::npos && (fine_testa = dati.find("\r\n\r\n")) != std::string::npos) {
            const char* cl = strcasestr(dati.c_str(), "Content-Length:");
            if (cl == nullptr) return "";
            lunghezza = static_cast<std::size_t>(atol(cl + 15));
        }
    }
}

struct Misure {
    std::vector<double> risposte, viste;
    long errori = 0;
};

void spettatore(int porta, const std::string& nick, Posizione& pos, Misure& out, int indice) {
    std::this_thread::sleep_for(std::chrono::milliseconds(indice % 500));  // polls spread over the period
    const std::string chiave = "\"nick\":\"" + nick + "\",";
    std::string visto;
    int fd = -1;
    auto prossima = Orologio::now();
    while (!fine) {
        if (fd < 0) fd = carico::connetti(porta);
        if (fd < 0) {
            ++out.errori;
            std::this_thread::sleep_for(100ms);
            continue;
        }
        auto t0 = Orologio::now();
        std::string corpo = chiedi(fd);
        auto t1 = Orologio::now();
        if (corpo.empty()) {
            ++out.errori;
            close(fd);
            fd = -1;
            continue;
        }
        out.risposte.push_back(ms(t1 - t0));
        auto at = corpo.find(chiave);
        if (at != std::string::npos) {
            std::string qui = corpo.substr(at + chiave.size(), corpo.find(",\"indizi\"", at) - at - chiave.size());
            std::lock_guard<std::mutex> b(pos.m);
            if (qui != visto && qui == pos.testo && !visto.empty()) out.viste.push_back(ms(t1 - pos.quando));
            visto = qui;
        }
        prossima += PERIODO;
        std::this_thread::sleep_until(prossima);
    }
    if (fd >= 0) close(fd);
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
            auto cmd = std::string{k, static_cast<char>(g.r), static_cast<char>(g.c)};
            char risposta[3];
            if (!carico::invia_tutto(g.fd, cmd.data(), 3) || !carico::leggi_esatti(g.fd, risposta, 1, 2000ms)) return;
            if (protocol::e_avviso(risposta[0])) return;  // the match is over
            if (!carico::leggi_esatti(g.fd, risposta + 1, 2, 2000ms)) return;
            int r = static_cast<signed char>(risposta[0]), c = static_cast<signed char>(risposta[1]);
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
    std::vector<Misure> misure(static_cast<std::size_t>(quanti));
    std::vector<std::thread> fili;
    for (int i = 0; i < quanti; ++i)
        fili.emplace_back(spettatore, web, nick, std::ref(pos), std::ref(misure[static_cast<std::size_t>(i)]), i);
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
