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

#include "bot_simulazione.h"
#include "sessione.h"
#include "strategia.h"

using bot::Punto;
using bot::Risposta;

namespace {

using simulazione::Simulazione;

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
