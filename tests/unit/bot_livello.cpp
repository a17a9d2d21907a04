// The bot's levels against a scripted beginner, on simulated maps with the
// game's clock: a player who walks at random but follows every clue it reads
// must beat the facile bot a fair share of the time, and the levels must
// really differ. The shares are printed, so a run shows the measurement.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <utility>

#include "bot_simulazione.h"
#include "indizi.h"
#include "livello.h"
#include "strategia.h"

using bot::Punto;
using bot::Risposta;
using simulazione::Simulazione;

namespace {

constexpr long DURATA_MS = 120'000;

// A newcomer at the keyboard: a key and Enter every 0.5 to 0.9 s, two more
// seconds to read a clue's text and press Enter; a step at random, to a cell
// it has not stood on when there is one, until a clue names a cell, and then
// a step that brings it closer to that cell (one step in ten astray).
class Principiante {
 public:
    Principiante(unsigned seme, Punto spawn) : caso_(seme), pos_(spawn) { visti_.insert({spawn.r, spawn.c}); }

    long pausa() { return std::uniform_int_distribution<long>(500, 900)(caso_); }

    char tasto() {
        if (caso_() % 10 == 0) return TASTI[caso_() % 4];
        std::vector<char> scelte;
        for (char t : TASTI)
            if (buono(t)) scelte.push_back(t);
        if (scelte.empty()) return TASTI[caso_() % 4];
        return scelte[caso_() % scelte.size()];
    }

    // Learns from the answer; the extra pause it takes, in ms.
    long applica(char t, const Risposta& r) {
        const Punto bersaglio = bot::vicino(pos_, t);
        if (r.codice == '#' || r.codice == 'O') bloccate_.insert({bersaglio.r, bersaglio.c});
        if (r.codice == '+') {
            if (auto testo = bot::leggi_testo_indizio(r.testo)) meta_ = testo->prossimo;
            return 2000;
        }
        if (r.pos == bersaglio && meta_ && *meta_ == bersaglio) meta_.reset();
        pos_ = r.pos;
        visti_.insert({pos_.r, pos_.c});
        return 0;
    }

 private:
    static constexpr char TASTI[] = {'w', 'a', 's', 'd'};

    static int distanza(Punto a, Punto b) { return std::abs(a.r - b.r) + std::abs(a.c - b.c); }

    bool buono(char t) const {
        const Punto n = bot::vicino(pos_, t);
        if (!bot::nella_mappa(n) || bloccate_.count({n.r, n.c})) return false;
        if (meta_) return distanza(n, *meta_) < distanza(pos_, *meta_);
        return !visti_.count({n.r, n.c}) || tutti_visti();
    }
    bool tutti_visti() const {
        for (char t : TASTI) {
            const Punto n = bot::vicino(pos_, t);
            if (bot::nella_mappa(n) && !bloccate_.count({n.r, n.c}) && !visti_.count({n.r, n.c})) return false;
        }
        return true;
    }

    std::mt19937 caso_;
    Punto pos_;
    std::optional<Punto> meta_;
    std::set<std::pair<int, int>> visti_, bloccate_;
};

enum class Esito { Principiante, Bot, Nessuno };

// One match: the beginner is player 0, the bot player 1. At the first move
// past the clock's end the top scorer wins; a tie counts for nobody.
Esito partita(unsigned seme, bot::Livello livello) {
    Simulazione sim(seme, 2);
    Principiante p(seme * 7 + 1, sim.spawn(0));
    const bot::Stile stile = bot::stile_di(livello);
    bot::Strategia b(seme * 13 + 5, stile);
    b.nuova_partita(sim.spawn(1));
    std::mt19937 passo(seme);
    std::uniform_int_distribution<long> pausa_bot(stile.pausa_min.count(), stile.pausa_max.count());
    long ora[2] = {p.pausa(), pausa_bot(passo)};
    for (;;) {
        const int chi = ora[0] <= ora[1] ? 0 : 1;
        if (ora[chi] >= DURATA_MS) {
            if (sim.presi(0) == sim.presi(1)) return Esito::Nessuno;
            return sim.presi(0) > sim.presi(1) ? Esito::Principiante : Esito::Bot;
        }
        const char t = chi == 0 ? p.tasto() : b.scegli_tasto();
        const Risposta r = sim.muovi(chi, t);
        if (r.tipo == Risposta::Tipo::Vittoria) return chi == 0 ? Esito::Principiante : Esito::Bot;
        if (chi == 0) {
            ora[0] += p.pausa() + p.applica(t, r);
        } else {
            b.applica(t, r);
            ora[1] += pausa_bot(passo);
        }
    }
}

struct Quote {
    double principiante = 0;  // share of the matches the beginner won
    double bot = 0;           // share the bot won; the rest ended even
};

// The shares of the matches against a level, over the same 400 maps.
Quote quote(bot::Livello livello) {
    int giocate = 0, vinte = 0, perse = 0;
    for (unsigned seme = 1; giocate < 400; ++seme) {
        if (!Simulazione(seme, 2).vincibile()) continue;
        ++giocate;
        const Esito e = partita(seme, livello);
        if (e == Esito::Principiante) ++vinte;
        if (e == Esito::Bot) ++perse;
    }
    const Quote q{static_cast<double>(vinte) / giocate, static_cast<double>(perse) / giocate};
    std::printf("against %s the beginner wins %.0f%% of %d matches, the bot %.0f%%, the rest end even\n",
                bot::nome_livello(livello), 100 * q.principiante, giocate, 100 * q.bot);
    return q;
}

}  // namespace

TEST(BotLivelli, ABeginnerBeatsTheEasyBotMoreOftenThanItLosesAndTheExpertSeldom) {
    const Quote facile = quote(bot::Livello::Facile);
    const Quote normale = quote(bot::Livello::Normale);
    const Quote esperto = quote(bot::Livello::Esperto);
    // Measured: 31% won and 17% lost against facile, 21% against normale, 5% against esperto.
    EXPECT_GE(facile.principiante, 0.25);
    EXPECT_GT(facile.principiante, facile.bot);
    EXPECT_LT(normale.principiante, facile.principiante);
    EXPECT_LT(esperto.principiante, normale.principiante);
    EXPECT_GT(esperto.bot, 0.80);
}

TEST(BotLivelli, NamesAndStyles) {
    struct Caso {
        const char* nome;
        bot::Livello livello;
    };
    for (const Caso caso : {Caso{"facile", bot::Livello::Facile}, Caso{"normale", bot::Livello::Normale},
                            Caso{"esperto", bot::Livello::Esperto}}) {
        SCOPED_TRACE(caso.nome);
        ASSERT_EQ(bot::livello_da_nome(caso.nome), caso.livello);
        EXPECT_STREQ(bot::nome_livello(caso.livello), caso.nome);
        const bot::Stile s = bot::stile_di(caso.livello);
        EXPECT_LE(s.pausa_min, s.pausa_max);
    }
    for (const char* sbagliato : {"", "Facile", "facile ", "difficile", "esperto\n"})
        EXPECT_FALSE(bot::livello_da_nome(sbagliato)) << sbagliato;
    // Slower and more often astray from level to level.
    EXPECT_GT(bot::stile_di(bot::Livello::Facile).pausa_min, bot::stile_di(bot::Livello::Normale).pausa_min);
    EXPECT_GT(bot::stile_di(bot::Livello::Normale).pausa_min, bot::stile_di(bot::Livello::Esperto).pausa_min);
}
