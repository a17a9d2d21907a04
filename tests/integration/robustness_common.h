// Checks that the hostile-client tests share: the server's descriptors and
// threads come back to what they were, a fresh client is served normally, a
// cell holds no leftover "O", and the player list holds exactly who is there.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "match_helpers.h"

namespace testsupport {

// Open descriptors and threads of a process, read from /proc.
struct Risorse {
    int descrittori = -1;
    int thread = -1;
};

inline Risorse risorse_di(pid_t pid) {
    Risorse r;
    const std::string base = "/proc/" + std::to_string(pid);
    if (DIR* d = opendir((base + "/fd").c_str())) {
        r.descrittori = 0;
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') ++r.descrittori;
        }
        closedir(d);
    }
    std::ifstream status(base + "/status");
    for (std::string riga; std::getline(status, riga);) {
        if (riga.rfind("Threads:", 0) == 0) r.thread = std::stoi(riga.substr(8));
    }
    return r;
}

inline std::string testo(const Risorse& r) {
    return std::to_string(r.descrittori) + " descriptors, " + std::to_string(r.thread) + " threads";
}

// Waits until the server holds no more descriptors and threads than in base:
// every handler of a connection that has gone has ended and closed its socket.
inline testing::AssertionResult torna_a(const ServerProcess& server, const Risorse& base,
                                        std::chrono::milliseconds limite = 10s) {
    const auto fine = std::chrono::steady_clock::now() + limite;
    Risorse ora;
    while (std::chrono::steady_clock::now() < fine) {
        ora = risorse_di(server.pid());
        if (ora.descrittori >= 0 && ora.descrittori <= base.descrittori && ora.thread <= base.thread)
            return testing::AssertionSuccess();
        std::this_thread::sleep_for(20ms);
    }
    return testing::AssertionFailure() << "server holds " << testo(ora) << ", expected at most " << testo(base);
}

// A new client registers, logs in, moves, asks for the player list and the
// time, leaves the game and exits, each answered as a well-behaved client
// expects.
// The address of the fresh client that checks the server after an attack.
inline const std::string kIndirizzoSonda = "127.0.0.250";

inline testing::AssertionResult serve_normalmente(int port, const std::string& nick, const std::string& from = "") {
    GiocatoreDiProva g;
    auto entrato = entra(port, g, nick, "pw-" + nick, from);
    if (!entrato) return entrato;
    auto a = decode_answer(g->move(g.r > 0 ? 'w' : 's', g.r, g.c));
    if (a.kind != Answer::Position)
        return testing::AssertionFailure() << "a move of " << nick << " got no position reply";
    if (a.code == ' ') {
        g.r = a.r;
        g.c = a.c;
    } else if (a.code == '+') {
        g->read_line(200);
    }
    std::string info = g->users_info();
    if (info.find("Giocatore : \033[0m" + nick + "\033[1;34m") == std::string::npos)
        return testing::AssertionFailure() << "users-info text misses " << nick << ": " << info;
    int32_t t = g->time_reply();
    if (t < 0 || t > 120) return testing::AssertionFailure() << "time reply " << t;
    g->leave(g.r, g.c);
    if (!g->send_raw("c")) return testing::AssertionFailure() << "exit request not sent";
    if (!g->wait_closed(5s)) return testing::AssertionFailure() << "the server did not close after the exit request";
    return testing::AssertionSuccess();
}

// The nicknames in a users-info text, in order.
inline std::vector<std::string> nomi_in(const std::string& info) {
    std::vector<std::string> nomi;
    const std::string prima = "Giocatore : \033[0m", dopo = "\033[1;34m Coordinate";
    for (auto p = info.find(prima); p != std::string::npos; p = info.find(prima, p)) {
        p += prima.size();
        auto q = info.find(dopo, p);
        if (q == std::string::npos) break;
        nomi.push_back(info.substr(p, q - p));
    }
    return nomi;
}

// The player list, as a fresh probe player sees it, without the probe itself.
inline std::vector<std::string> giocatori_visti(GiocatoreDiProva& sonda) {
    auto nomi = nomi_in(sonda->users_info());
    nomi.erase(std::remove(nomi.begin(), nomi.end(), sonda.nick), nomi.end());
    std::sort(nomi.begin(), nomi.end());
    return nomi;
}

// Walks the probe next to (r, c) and steps into it: a free cell of the dump
// that no player holds any more must let it in.
inline testing::AssertionResult cella_libera(GiocatoreDiProva& sonda, const MapDump& m, int r, int c) {
    if (!m.ok) return testing::AssertionFailure() << "no map dump";
    if (m.cells[r][c] != ' ') return testing::AssertionSuccess();  // not a cell an "O" can be left on
    if (sonda.r == r && sonda.c == c) return testing::AssertionSuccess();
    if (!percorso(m, sonda.r, sonda.c, r, c, sonda.presi, {})) return testing::AssertionSuccess();  // walled in
    char key = 0;
    auto vicino = cammina_vicino(sonda, m, r, c, &key);
    if (!vicino) return vicino;
    auto a = decode_answer(sonda->move(key, sonda.r, sonda.c));
    if (a.kind != Answer::Position || a.code != ' ' || a.r != r || a.c != c)
        return testing::AssertionFailure() << "cell [" << r << "][" << c << "] answered '" << a.code << "' at [" << a.r
                                           << "][" << a.c << "]: a leftover \"O\"";
    sonda.r = r;
    sonda.c = c;
    return testing::AssertionSuccess();
}

// Every line of the account file is "nickname:field\n" with no control byte.
testing::AssertionResult righe_integre(const std::string& accounts) {
    std::size_t inizio = 0;
    while (inizio < accounts.size()) {
        auto fine = accounts.find('\n', inizio);
        if (fine == std::string::npos) return testing::AssertionFailure() << "last line has no newline";
        std::string riga = accounts.substr(inizio, fine - inizio);
        if (riga.find(':') == std::string::npos) return testing::AssertionFailure() << "line without ':' " << riga;
        for (unsigned char ch : riga)
            if (ch < 0x20 || ch == 0x7f) return testing::AssertionFailure() << "control byte in line " << riga;
        inizio = fine + 1;
    }
    return testing::AssertionSuccess();
}

// A server with its map running, and the resources it holds while idle.
// verifica checks that it has come back to that state and still serves.
struct Ambiente {
    ServerProcess server;
    Risorse base;
    Ambiente() {
        EXPECT_TRUE(serve_normalmente(server.port(), "primo"));
        EXPECT_TRUE(wait_for_line(server, "Utente non loggato disconnesso in Data " + kData, 5s));
        std::this_thread::sleep_for(100ms);
        base = risorse_di(server.pid());
    }
    void verifica(const std::string& nick) {
        EXPECT_TRUE(server.running());
        EXPECT_TRUE(torna_a(server, base));
        EXPECT_TRUE(righe_integre(server.accounts())) << server.accounts();
        // The fresh client comes from an address of its own: the attack may
        // rightly have used up the refusals its own address is allowed.
        EXPECT_TRUE(serve_normalmente(server.port(), nick, kIndirizzoSonda));
        EXPECT_EQ(count_of(server.log(), "Errore read"), 0);
    }
};

// Steps the probe into every free cell of the dump, row by row in a
// serpentine: only the cells of the live players in vivi may answer "O".
inline testing::AssertionResult mappa_senza_fantasmi(GiocatoreDiProva& sonda, const MapDump& m,
                                                     const std::set<std::pair<int, int>>& vivi = {}) {
    for (int r = 0; r < 20; ++r) {
        for (int k = 0; k < 20; ++k) {
            int c = r % 2 == 0 ? k : 19 - k;
            if (vivi.count({r, c})) continue;
            auto libera = cella_libera(sonda, m, r, c);
            if (!libera) return libera;
        }
    }
    return testing::AssertionSuccess();
}

inline std::string byte_casuali(std::mt19937& rng, std::size_t n) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::string s(n, '\0');
    for (char& ch : s) ch = static_cast<char>(byte(rng));
    return s;
}

// A child process that runs a client's steps and then stops, so that the test
// can kill it by pid at that point. It tells the parent through a pipe that
// it is ready, with two bytes of its own (a position, say).
class ClienteFiglio {
 public:
    // passi runs in the child and returns the two bytes to report; it must not
    // return on failure (it calls _exit instead).
    explicit ClienteFiglio(const std::function<std::string()>& passi) {
        int p[2];
        if (pipe(p) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            close(p[0]);
            std::string rapporto = passi();
            rapporto.resize(2, '\0');
            if (write(p[1], rapporto.data(), 2) != 2) _exit(3);
            for (;;) pause();
        }
        close(p[1]);
        lettura_ = p[0];
    }
    ~ClienteFiglio() {
        uccidi();
        if (lettura_ >= 0) close(lettura_);
    }
    ClienteFiglio(const ClienteFiglio&) = delete;
    ClienteFiglio& operator=(const ClienteFiglio&) = delete;

    // The two bytes of the child once it is ready, or "" at the deadline.
    std::string pronto(std::chrono::milliseconds limite = 10s) {
        pollfd pf{lettura_, POLLIN, 0};
        if (poll(&pf, 1, static_cast<int>(limite.count())) <= 0) return "";
        char b[2];
        return read(lettura_, b, 2) == 2 ? std::string(b, 2) : "";
    }
    void uccidi() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

 private:
    pid_t pid_ = -1;
    int lettura_ = -1;
};

}  // namespace testsupport
