// Path finding over what a bot knows of the map.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "conoscenza.h"

using bot::Cella;
using bot::Conoscenza;
using bot::Punto;

namespace {

// Builds a knowledge map from rows of text: '#' obstacle, '+' clue cell,
// ' ' free, anything else unseen. Rows not given stay unseen.
Conoscenza da_righe(const std::vector<std::string>& righe) {
    Conoscenza k;
    for (int r = 0; r < static_cast<int>(righe.size()); ++r) {
        for (int c = 0; c < static_cast<int>(righe[r].size()); ++c) {
            char x = righe[r][c];
            if (x == '#' || x == '+' || x == ' ') k.segna({r, c}, static_cast<Cella>(x));
        }
    }
    return k;
}

// Follows the first steps from da towards meta on a map that is exactly what
// the bot knows; returns the number of moves, or -1 if it gets stuck.
int cammina_fino_a(const Conoscenza& k, Punto da, Punto meta) {
    for (int passi = 1; passi < 400; ++passi) {
        std::optional<char> t = k.passo_verso(da, meta, 0);
        if (!t) return -1;
        Punto dopo = bot::vicino(da, *t);
        if (dopo == meta) return passi;
        if (!k.percorribile(dopo, 0)) return -1;
        da = dopo;
    }
    return -1;
}

}  // namespace

TEST(BotPercorsi, ShortestPathGoesAroundObstaclesAndEndsByBumpingTheGoal) {
    struct Caso {
        const char* nome;
        std::vector<std::string> righe;
        Punto da, meta;
        int mosse;  // length of the shortest path, the bump included
    };
    const std::vector<Caso> casi = {
        {"straight line", {"     "}, {0, 0}, {0, 4}, 4},
        {"wall in the way", {"  #  ", "  #  ", "     "}, {0, 0}, {0, 4}, 8},
        {"goal is a clue cell", {"  +"}, {0, 0}, {0, 2}, 2},
        {"route through unseen cells", {" ", "*", "*", " "}, {0, 0}, {3, 0}, 3},
        {"clue cells are not crossed", {" + ", "   "}, {0, 0}, {0, 2}, 4},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Conoscenza k = da_righe(caso.righe);
        // Everything outside the drawn rows is walled off, so that the path
        // cannot go round through unseen cells.
        for (int r = 0; r < bot::LATO; ++r) {
            for (int c = 0; c < bot::LATO; ++c) {
                bool dentro = r < static_cast<int>(caso.righe.size()) && c < static_cast<int>(caso.righe[r].size());
                if (!dentro) k.segna({r, c}, Cella::Ostacolo);
            }
        }
        EXPECT_EQ(cammina_fino_a(k, caso.da, caso.meta), caso.mosse) << caso.nome;
    }
}

TEST(BotPercorsi, NoStepWhenTheGoalCannotBeReached) {
    // The goal at (0, 19) is closed in by obstacles and the map's edge.
    Conoscenza k;
    k.segna({0, 18}, Cella::Ostacolo);
    k.segna({1, 19}, Cella::Ostacolo);
    EXPECT_EQ(k.passo_verso({10, 10}, {0, 19}, 0), std::nullopt);
    EXPECT_EQ(k.passo_verso({10, 10}, {20, 3}, 0), std::nullopt) << "outside the map";
    EXPECT_EQ(k.passo_verso({4, 4}, {4, 4}, 0), std::nullopt) << "already there";
}

TEST(BotPercorsi, ACellWithAnotherPlayerIsAvoidedOnlyForAWhile) {
    // A corridor one cell wide: the only way to the goal is through (0, 1).
    Conoscenza k = da_righe({"   ", "## "});
    for (int c = 0; c < bot::LATO; ++c) {
        for (int r = 2; r < bot::LATO; ++r) k.segna({r, c}, Cella::Ostacolo);
        if (c > 2) {
            k.segna({0, c}, Cella::Ostacolo);
            k.segna({1, c}, Cella::Ostacolo);
        }
    }
    k.segna_giocatore({0, 1}, 5);
    EXPECT_EQ(k.passo_verso({0, 0}, {1, 2}, 4), std::nullopt) << "blocked until move 5";
    EXPECT_EQ(k.passo_verso({0, 0}, {1, 2}, 5), std::optional<char>('d'));
}

TEST(BotPercorsi, ExplorationHeadsForTheNearestUnseenCell) {
    Conoscenza k;
    for (int r = 0; r < bot::LATO; ++r) {
        for (int c = 0; c < bot::LATO; ++c) k.segna({r, c}, Cella::Libera);
    }
    EXPECT_EQ(k.passo_verso_ignota({5, 5}, 0), std::nullopt) << "nothing left to see";
    k.segna({5, 9}, Cella::Ignota);
    k.segna({0, 0}, Cella::Ignota);
    EXPECT_EQ(k.passo_verso_ignota({5, 5}, 0), std::optional<char>('d'));
    k.segna({5, 6}, Cella::Ostacolo);
    k.segna({4, 5}, Cella::Ostacolo);
    k.segna({6, 5}, Cella::Ostacolo);
    EXPECT_EQ(k.passo_verso_ignota({5, 5}, 0), std::optional<char>('a')) << "only the left side is open";
    EXPECT_EQ(k.ignote(), 2);
}

TEST(BotPercorsi, KeysAndNeighboursAgree) {
    const Punto p{7, 3};
    for (char t : {'w', 'a', 's', 'd'}) EXPECT_EQ(bot::tasto_verso(p, bot::vicino(p, t)), t);
    EXPECT_EQ(bot::tasto_verso(p, {9, 3}), 0);
    EXPECT_EQ(bot::vicino(p, 'x'), p);
    EXPECT_EQ(Conoscenza().cella({-1, 0}), Cella::Ostacolo);
}
