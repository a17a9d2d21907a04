// The one shortest-path search over the map's cells.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "path.h"
#include "protocol.h"

namespace {

using Celle = std::set<std::pair<int, int>>;

// Passes the goal test first and the crossing test second; walls enter only the latter. The order
// of the keys matters, because it decides between paths of equal length.
std::optional<std::string> cerca(int r, int c, const std::string& tasti, std::pair<int, int> meta,
                                 const Celle& muri = {}) {
    return protocol::percorso_piu_breve(
        r, c, tasti, [&](int nr, int nc) { return std::make_pair(nr, nc) == meta; },
        [&](int nr, int nc) {
            return muri.count({nr, nc}) == 0;
        });
}

struct Caso {
    const char* come;
    int r, c;
    std::string tasti;
    std::pair<int, int> meta;
    Celle muri;
    std::optional<std::string> atteso;
};

TEST(ShortestPath, KeysFromTheStartThenTheStepIntoTheGoal) {
    // With the wall at (0, 1), "sddw" goes down to (1, 0), right to (1, 2) and up to (0, 2). The
    // goal is tested on cells beyond the edge too, so (-1, 3) is reached with "w". The start is
    // not tested before moving, hence "ws" and not an empty path.
    const Caso casi[] = {
        {"a neighbour is one key", 5, 5, "wasd", {5, 6}, {}, "d"},
        {"straight down", 0, 0, "wasd", {3, 0}, {}, "sss"},
        {"ties go to the first key of the order", 0, 0, "wasd", {1, 1}, {}, "sd"},
        {"the other order takes the other way", 0, 0, "dswa", {1, 1}, {}, "ds"},
        {"around a wall", 0, 0, "wasd", {0, 2}, {{0, 1}}, "sddw"},
        {"a goal behind the edge is a bump into it", 0, 3, "wasd", {-1, 3}, {}, "w"},
        {"the start as goal is a walk away and back", 4, 4, "wasd", {4, 4}, {}, "ws"},
        {"walled in", 0, 0, "wasd", {5, 5}, {{0, 1}, {1, 0}}, std::nullopt},
        {"a start outside the map", -1, 0, "wasd", {0, 0}, {}, std::nullopt},
        {"the far corner",
         0,
         0,
         "sd",
         {protocol::RIGHE - 1, protocol::COLONNE - 1},
         {},
         std::string(protocol::RIGHE - 1, 's') + std::string(protocol::COLONNE - 1, 'd')},
    };
    for (const Caso& k : casi) {
        SCOPED_TRACE(k.come);
        EXPECT_EQ(cerca(k.r, k.c, k.tasti, k.meta, k.muri), k.atteso);
    }
}

// The search never asks whether a cell outside the map may be crossed.
TEST(ShortestPath, NoCellOutsideTheMapIsCrossed) {
    // No cell is ever the goal and every cell may be crossed, so the search spreads until only the
    // edges of the map hold it. It must then end without a path, and the flag would record any
    // question about a cell outside.
    bool fuori = false;
    auto percorso = protocol::percorso_piu_breve(
        0, 0, "wasd", [](int, int) { return false; },
        [&](int r, int c) {
            fuori = fuori || !protocol::dentro_mappa(r, c);
            return true;
        });
    EXPECT_FALSE(percorso.has_value());
    EXPECT_FALSE(fuori);
}

}  // namespace
