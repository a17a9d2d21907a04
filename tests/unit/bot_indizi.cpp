// Reading clue texts and following the chain they make.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "indizi.h"

using bot::Catena;
using bot::Punto;
using bot::TestoIndizio;

// An accepted text must match to the last byte: a missing newline or a byte after it is enough for
// refusal. Coordinates run from 0 to 19, so 19 passes while 20 and -1 do not.
TEST(BotIndizi, ClueTextsAreReadExactly) {
    struct Caso {
        std::string testo;
        bool valido;
        Punto prossimo;
        bool tesoro;
    };
    // The treasure's text has two blanks before the row, the clue's has one.
    const Caso casi[] = {
        {"Il prossimo Indizio si trova in coordinate 4 17\n", true, {4, 17}, false},
        {"Il Tesoro si trova in coordinate  0 18\n", true, {0, 18}, true},
        {"Il prossimo Indizio si trova in coordinate 19 0\n", true, {19, 0}, false},
        {"Il Tesoro si trova in coordinate 3 3\n", false, {}, false},             // one blank only
        {"Il prossimo Indizio si trova in coordinate 4 17", false, {}, false},    // no newline
        {"Il prossimo Indizio si trova in coordinate 4 20\n", false, {}, false},  // off the map
        {"Il prossimo Indizio si trova in coordinate -1 2\n", false, {}, false},
        {"Il prossimo Indizio si trova in coordinate 4 17\nx", false, {}, false},
        {"Il prossimo Indizio si trova in coordinate 4\n", false, {}, false},
        {"", false, {}, false},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.testo);
        std::optional<TestoIndizio> t = bot::leggi_testo_indizio(c.testo);
        // The assertion ends the test on a mismatch, so the fields are compared only for a text
        // that was expected to be valid and was read.
        ASSERT_EQ(t.has_value(), c.valido) << c.testo;
        if (!t) continue;
        EXPECT_EQ(t->prossimo, c.prossimo) << c.testo;
        EXPECT_EQ(t->tesoro, c.tesoro) << c.testo;
    }
}

// Each clue read moves the goal to the place it names. Five calls to letto are made but four clues
// are counted, since the one at (2, 2) is read twice.
TEST(BotIndizi, TheChainLeadsFromClueToClueAndThenToTheTreasure) {
    Catena k;
    EXPECT_EQ(k.meta(), std::nullopt) << "nothing read: explore";
    k.letto({2, 2}, {{5, 5}, false});  // clue 0 names clue 1
    EXPECT_EQ(k.meta(), (Punto{5, 5}));
    k.letto({5, 5}, {{9, 1}, false});  // clue 1 names clue 2
    EXPECT_EQ(k.meta(), (Punto{9, 1}));
    k.letto({2, 2}, {{5, 5}, false});  // clue 0 bumped into again: no change
    EXPECT_EQ(k.meta(), (Punto{9, 1}));
    k.letto({9, 1}, {{0, 7}, false});
    k.letto({0, 7}, {{18, 18}, true});  // clue 3 names the treasure
    EXPECT_EQ(k.meta(), (Punto{18, 18}));
    EXPECT_TRUE(k.tesoro_noto());
    EXPECT_EQ(k.letti(), 4);
}

TEST(BotIndizi, AGoalWalkedOntoIsGivenUpUntilTheChainGrows) {
    Catena k;
    k.letto({2, 2}, {{5, 5}, false});
    k.scarta({5, 5});  // it was not readable: the bot explores instead
    EXPECT_EQ(k.meta(), std::nullopt);
    // This clue is not linked to the discarded goal, so the test asks only that some goal exists,
    // not which one.
    k.letto({7, 7}, {{1, 1}, false});  // another clue read later
    EXPECT_TRUE(k.meta().has_value()) << "a grown chain tries its goals again";
}
