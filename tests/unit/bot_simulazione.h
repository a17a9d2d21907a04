// A small simulation of the rules of the hunt, for the bot's strategy: a map
// made like the server's (eight obstacle attempts, then the treasure and
// clues 0 to 3, every draw modulo 19) and the moves of one or more players,
// each with its own clue chain, who block each other's way as the game's "O".
#pragma once

#include <array>
#include <cstdio>
#include <random>
#include <vector>

#include "strategia.h"

namespace simulazione {

using bot::Punto;
using bot::Risposta;

class Simulazione {
 public:
    explicit Simulazione(unsigned seme, int giocatori = 1) : caso_(seme) {
        for (auto& riga : m_) riga.fill(' ');
        for (int k = 0; k < 8; ++k) {
            Punto p = estrai();
            if (m_[p.r][p.c] == ' ') m_[p.r][p.c] = '#';
        }
        tesoro_ = piazza('@');
        for (int k = 0; k < 4; ++k) indizi_[k] = piazza(static_cast<char>('0' + k));
        for (int g = 0; g < giocatori; ++g) {
            posti_.push_back(piazza(' '));
            presi_.push_back(0);
        }
    }

    Punto spawn(int giocatore = 0) const { return posti_[static_cast<std::size_t>(giocatore)]; }
    int presi(int giocatore) const { return presi_[static_cast<std::size_t>(giocatore)]; }

    // The answer to giocatore's move from where it stands.
    Risposta muovi(int giocatore, char tasto) {
        const auto g = static_cast<std::size_t>(giocatore);
        Risposta r;
        r.pos = posti_[g];
        Punto t = bot::vicino(posti_[g], tasto);
        if (!bot::nella_mappa(t)) return r;
        char c = m_[t.r][t.c];
        if (c == '#') {
            r.codice = '#';
        } else if (occupata(t)) {
            r.codice = 'O';
        } else if (c >= '0' && c <= '3' && c - '0' <= presi_[g]) {
            r.codice = '+';
            if (c - '0' == presi_[g]) ++presi_[g];
            r.testo = testo_indizio(c - '0');
        } else if (c == '@' && presi_[g] == 4) {
            r.tipo = Risposta::Tipo::Vittoria;
        } else {
            r.pos = t;  // free, or a clue or the treasure that is still locked
            posti_[g] = t;
        }
        return r;
    }
    // The same for the lone player of the old single-player form.
    Risposta muovi(Punto, char tasto) { return muovi(0, tasto); }

    // Whether every clue and the treasure has a free neighbour reachable from the first spawn.
    bool vincibile() const {
        bool visto[20][20] = {};
        std::vector<Punto> coda{posti_[0]};
        visto[posti_[0].r][posti_[0].c] = true;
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
            if (m_[p.r][p.c] == ' ' && !occupata(p)) {
                m_[p.r][p.c] = codice;
                return p;
            }
        }
    }
    bool occupata(Punto p) const {
        for (Punto q : posti_)
            if (q == p) return true;
        return false;
    }
    std::string testo_indizio(int k) const {
        Punto dopo = k == 3 ? tesoro_ : indizi_[k + 1];
        char testo[80];
        snprintf(testo, sizeof testo,
                 k == 3 ? "Il Tesoro si trova in coordinate  %d %d\n"
                        : "Il prossimo Indizio si trova in coordinate %d %d\n",
                 dopo.r, dopo.c);
        return testo;
    }

    std::mt19937 caso_;
    std::array<std::array<char, 20>, 20> m_;
    Punto tesoro_, indizi_[4];
    std::vector<Punto> posti_;  // where each player stands
    std::vector<int> presi_;    // clues each player has taken, in order
};

}  // namespace simulazione
