// The bot's strategy playing whole matches against a small simulation of
// the rules of the hunt on maps made like the server's (the matches against
// the real server are in the integration tests).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "sessione.h"
#include "strategia.h"

using bot::Punto;
using bot::Risposta;

namespace {

// A map like the server makes: eight obstacle attempts, then the treasure
// and clues 0 to 3, every draw modulo 19; the rules of one lone player.
class Simulazione {
 public:
    explicit Simulazione(unsigned seme) : caso_(seme) {
        for (auto& riga : m_) riga.fill(' ');
        for (int k = 0; k < 8; ++k) {
            Punto p = estrai();
            if (m_[p.r][p.c] == ' ') m_[p.r][p.c] = '#';
        }
        tesoro_ = piazza('@');
        for (int k = 0; k < 4; ++k) indizi_[k] = piazza(static_cast<char>('0' + k));
        spawn_ = piazza(' ');
    }

    Punto spawn() const { return spawn_; }

    Risposta muovi(Punto pos, char tasto) {
        Risposta r;
        r.pos = pos;
        Punto t = bot::vicino(pos, tasto);
        if (!bot::nella_mappa(t)) return r;
        char c = m_[t.r][t.c];
        if (c == '#') {
            r.codice = '#';
        } else if (c >= '0' && c <= '3' && c - '0' <= presi_) {
            r.codice = '+';
            if (c - '0' == presi_) ++presi_;
            int k = c - '0';
            Punto dopo = k == 3 ? tesoro_ : indizi_[k + 1];
            char testo[80];
            snprintf(testo, sizeof testo,
                     k == 3 ? "Il Tesoro si trova in coordinate  %d %d\n"
                            : "Il prossimo Indizio si trova in coordinate %d %d\n",
                     dopo.r, dopo.c);
            r.testo = testo;
        } else if (c == '@' && presi_ == 4) {
            r.tipo = Risposta::Tipo::Vittoria;
        } else {
            r.pos = t;  // free, or a clue or the treasure that is still locked
        }
        return r;
    }

    // Whether every clue and the treasure has a free neighbour reachable from the spawn.
    bool vincibile() const {
        bool visto[20][20] = {};
        std::vector<Punto> coda{spawn_};
        visto[spawn_.r][spawn_.c] = true;
        for (std::size_t i = 0; i < coda.size(); ++i) {
            for (char t : {'w', 'a', 's', 'd'}) {
                Punto n = bot::vicino(coda[i], t);
                if (bot::nella_mappa(n) && !visto[n.r][n.c] && m_[n.r][n.c] != '#') {
                    visto[n.r][n.c] = true;
                    coda.push_back(n);
                }
            }
        }
        auto raggiunto = [&](Punto p) { return visto[p.r][p.c]; };
        bool ok = raggiunto(tesoro_);
        for (Punto p : indizi_) ok = ok && raggiunto(p);
        return ok;
    }

 private:
    Punto estrai() { return {static_cast<int>(caso_() % 19), static_cast<int>(caso_() % 19)}; }
    Punto piazza(char codice) {
        for (;;) {
            Punto p = estrai();
            if (m_[p.r][p.c] == ' ') {
                m_[p.r][p.c] = codice == ' ' ? ' ' : codice;
                return p;
            }
        }
    }

    std::mt19937 caso_;
    std::array<std::array<char, 20>, 20> m_;
    Punto tesoro_, indizi_[4], spawn_;
    int presi_ = 0;  // clues taken so far, in order
};

// Plays until the victory; the number of moves, or -1 past the limit.
int mosse_per_vincere(Simulazione& sim, unsigned seme) {
    bot::Strategia s(seme);
    s.nuova_partita(sim.spawn());
    for (int mosse = 1; mosse <= 2000; ++mosse) {
        char t = s.scegli_tasto();
        Risposta r = sim.muovi(s.posizione(), t);
        if (r.tipo == Risposta::Tipo::Vittoria) return mosse;
        s.applica(t, r);
    }
    return -1;
}

}  // namespace

TEST(BotPartita, WinsEveryWinnableMapAloneWellWithinAMatch) {
    int giocate = 0;
    for (unsigned seme = 1; seme <= 200; ++seme) {
        Simulazione sim(seme);
        if (!sim.vincibile()) continue;
        ++giocate;
        int mosse = mosse_per_vincere(sim, seme);
        // At the bot's pace of about 3 moves a second a 120-second match has
        // room for some 360 moves; alone it must need far fewer.
        EXPECT_GT(mosse, 0) << "seed " << seme;
        EXPECT_LT(mosse, 1000) << "seed " << seme;
    }
    EXPECT_GT(giocate, 150);
}
