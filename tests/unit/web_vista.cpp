// What the page shows of the feed: the outcomes kept once per match, newest
// first and bounded, and the feed's loss.
#include <gtest/gtest.h>

#include <string>

#include "vista.h"

namespace {

TEST(WebVetrina, OutcomesAreKeptOncePerMatchNewestFirstAndBounded) {
    web::Vetrina vetrina;
    EXPECT_FALSE(vetrina.attuale()->raggiungibile);
    for (long p = 1; p <= 8; ++p) {
        protocol::Istantanea s;
        s.esito = protocol::EsitoFeed{p, protocol::Modo::Tesoro, "n" + std::to_string(p), 3};
        vetrina.nuovo_frame(s);
        vetrina.nuovo_frame(s);  // the same outcome in the next frame
    }
    auto v = vetrina.attuale();
    ASSERT_EQ(v->esiti.size(), web::ESITI_MOSTRATI);
    EXPECT_EQ(v->esiti.front().partita, 8);
    EXPECT_EQ(v->esiti.back().partita, 4);
    EXPECT_TRUE(v->raggiungibile);
    long prima = v->versione;
    vetrina.feed_perso();
    EXPECT_FALSE(vetrina.attuale()->raggiungibile);
    EXPECT_GT(vetrina.attuale()->versione, prima);
    EXPECT_NE(vetrina.attuale()->json.find("\"raggiungibile\":false"), std::string::npos);
}

// After a restart of the server its matches are numbered from 1 again: the
// outcome of the new run's match 1 is a new one, and a frame of the same run
// seen again (the feed connected anew) adds nothing.
TEST(WebVetrina, AnOutcomeOfANewRunOfTheServerIsNewWhateverItsNumber) {
    web::Vetrina vetrina;
    auto frame = [&](const char* avvio, long partita, const char* chi) {
        protocol::Istantanea s;
        s.avvio = avvio;
        s.esito = protocol::EsitoFeed{partita, protocol::Modo::Tesoro, chi, 4};
        vetrina.nuovo_frame(s);
    };
    frame("primo", 1, "alice");
    frame("primo", 1, "alice");
    vetrina.feed_perso();
    frame("secondo", 1, "bob");
    frame("secondo", 1, "bob");
    auto v = vetrina.attuale();
    ASSERT_EQ(v->esiti.size(), 2u);
    EXPECT_EQ(v->esiti[0].vincitore, "bob");
    EXPECT_EQ(v->esiti[1].vincitore, "alice");
}

}  // namespace
