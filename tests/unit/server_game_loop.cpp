// The users-info text of the game loop at the edge of its buffer.
#include <gtest/gtest.h>

#include <string>

#include "game_loop.h"
#include "world.h"

namespace {

// Three players; the text of all three with room to spare, and the length of
// the oldest player's line, which comes last.
class InfoUtenti : public ::testing::Test {
 protected:
    void SetUp() override {
        for (const char* nick : {"vecchio", "medio", "nuovo"}) aggiungi_utente(&Ut, nick, 1);
        char largo[protocol::LUNG_INFO_UTENTI];
        intero_ = std::string(largo, testo_info_utenti(largo, sizeof largo));
        ultima_ = intero_.size() - intero_.rfind('\n', intero_.size() - 2) - 1;
    }
    void TearDown() override {
        dealloca(Ut);
        Ut = nullptr;
    }
    std::string intero_;
    std::size_t ultima_ = 0;
};

// The text holds at most n - 1 bytes and only whole lines: lines that add up
// to exactly n do not all fit, and the list stops before the last of them.
TEST_F(InfoUtenti, WholeLinesUpToOneByteBelowTheBuffer) {
    ASSERT_NE(intero_.substr(intero_.size() - ultima_).find("vecchio"), std::string::npos);
    struct Caso {
        const char* nome;
        std::size_t n;       // buffer size
        std::size_t atteso;  // text length
    };
    const Caso casi[] = {
        {"one byte to spare", intero_.size() + 1, intero_.size()},
        {"lines add up to the buffer", intero_.size(), intero_.size() - ultima_},
        {"lines add up to one byte more", intero_.size() - 1, intero_.size() - ultima_},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        std::string buf(c.n, 'x');
        std::size_t lung = testo_info_utenti(buf.data(), buf.size());
        EXPECT_EQ(lung, c.atteso);
        EXPECT_EQ(std::string(buf.data(), lung), intero_.substr(0, c.atteso));
        EXPECT_EQ(buf[lung], '\0');
    }
}

}  // namespace
