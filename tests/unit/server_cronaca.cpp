// What the feed tells of the world state: the players spawned on the map, the
// outcome of the last match, and never a cell of a running match.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cronaca.h"
#include "feed.h"
#include "partita.h"
#include "world.h"

namespace {

// A running match on a map of free cells, with an obstacle and a clue on
// either side of a spawned player, the treasure further on, and a player
// logged in but not yet spawned.
class Cronaca : public ::testing::Test {
 protected:
    void SetUp() override {
        Blocco lock(mymutex);
        std::memset(mappa, protocol::CELLA_LIBERA, sizeof mappa);
        nonvittoria = 0;
        tempoGioco = 42;
        apri_nuova_partita();
        mappa[7][7] = protocol::CELLA_GIOCATORE;
        mappa[7][6] = protocol::CELLA_OSTACOLO;
        mappa[7][8] = '2';
        mappa[3][3] = protocol::CELLA_TESORO;
        aggiungi_utente(&Ut, "in attesa", 1);
        aggiungi_utente(&Ut, "vicino\x1b[2J", 2);
        Ut->x = 7;
        Ut->y = 7;
        Ut->in_campo = true;
        Ut->punteggio[0] = '2';
    }
    void TearDown() override {
        Blocco lock(mymutex);
        dealloca(Ut);
        Ut = nullptr;
    }
    static protocol::Istantanea istantanea() {
        CopiaPartita c;
        {
            Blocco lock(mymutex);
            copia_partita(c);
        }
        return istantanea_da(c);
    }
};

TEST_F(Cronaca, ARunningMatchShowsItsPlayersAndNoCell) {
    const protocol::Istantanea s = istantanea();
    EXPECT_EQ(s.stato, protocol::StatoPartita::InCorso);
    EXPECT_EQ(s.secondi, 42);
    ASSERT_EQ(s.giocatori.size(), 1u) << "a player not yet spawned is not on the map";
    EXPECT_EQ(s.giocatori[0].nick, "vicino\\x1b[2J");
    EXPECT_EQ(s.giocatori[0].riga, 7);
    EXPECT_EQ(s.giocatori[0].colonna, 7);
    EXPECT_EQ(s.giocatori[0].indizi, 2);
    EXPECT_TRUE(s.mappa.empty());
    const std::string byte = protocol::codifica_feed(s);
    EXPECT_EQ(byte.find("mappa"), std::string::npos) << byte;
    EXPECT_EQ(byte.find('#'), std::string::npos) << byte;
    EXPECT_EQ(byte.find('@'), std::string::npos) << byte;
    EXPECT_EQ(byte.find('\x1b'), std::string::npos) << byte;
}

TEST_F(Cronaca, AFinishedMatchShowsItsMapAndTheOutcome) {
    {
        Blocco lock(mymutex);
        registra_esito(protocol::Modo::Tempo, "vicino\x1b[2J", 2);
        registra_esito(protocol::Modo::Nessuno, "", 0);  // the match has its outcome already
        segna_fine_partita();
    }
    const protocol::Istantanea s = istantanea();
    EXPECT_EQ(s.stato, protocol::StatoPartita::Finita);
    ASSERT_TRUE(s.esito);
    EXPECT_EQ(s.esito->modo, protocol::Modo::Tempo);
    EXPECT_EQ(s.esito->vincitore, "vicino\\x1b[2J");
    EXPECT_EQ(s.esito->indizi, 2);
    ASSERT_EQ(s.mappa.size(), 20u);
    EXPECT_EQ(s.mappa[7].substr(6, 3), "#O2");
    EXPECT_EQ(s.mappa[3][3], protocol::FEED_TESORO);
    EXPECT_EQ(s.mappa[0], std::string(20, protocol::FEED_LIBERA));

    // The next map hides its cells again, and the outcome stays that of the last match.
    {
        Blocco lock(mymutex);
        nonvittoria = 0;
        apri_nuova_partita();
    }
    const protocol::Istantanea dopo = istantanea();
    EXPECT_EQ(dopo.stato, protocol::StatoPartita::InCorso);
    EXPECT_TRUE(dopo.mappa.empty());
    ASSERT_TRUE(dopo.esito);
    EXPECT_EQ(dopo.esito->partita, s.partita);
    EXPECT_EQ(dopo.partita, s.partita + 1);
}

}  // namespace
