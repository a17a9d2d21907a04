// The life of a match: its opening, and the one step of its end for each
// kind of end, with what that step tells the log, the standings and the feed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "connection.h"
#include "partita.h"
#include "vittorie.h"
#include "world.h"

namespace {

// A running match with the log going to a scratch file.
class Partita : public ::testing::Test {
 protected:
    void SetUp() override {
        char nome[] = "/tmp/log-partita-XXXXXX";
        fdlog = mkstemp(nome);
        ASSERT_GE(fdlog, 0);
        unlink(nome);
        Blocco lock(mymutex);
        apri_nuova_partita();
    }
    void TearDown() override {
        close(fdlog);
        fdlog = -1;
    }
    static std::string log() {
        char buf[4096] = {};
        ssize_t n = pread(fdlog, buf, sizeof buf - 1, 0);
        return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
    }
    // The victories of nick in the standings, by treasure and at the time-out.
    static std::pair<long, long> vittorie_di(const std::string& nick) {
        std::vector<protocol::VoceClassifica> voci;
        long totale = 0;
        vittorie_migliori(1000, voci, totale);
        for (const auto& v : voci)
            if (v.nick == nick) return {v.tesoro, v.tempo};
        return {0, 0};
    }
};

TEST_F(Partita, EachKindOfEndTellsTheLogTheStandingsAndTheFeed) {
    struct Caso {
        protocol::Modo modo;
        const char* nick;
        int indizi;
        const char* nel_log;  // the nickname as the log and the standings hold it
        std::string riga;     // the log line, without its timestamp
        long tesoro, tempo;   // the standings' victories of the nickname after the end
    };
    const Caso casi[] = {
        {protocol::Modo::Tesoro, "anna\x1b[2J", 4, "anna\\x1b[2J", "L'utente anna\\x1b[2J ha vinto la partita!\n", 1,
         0},
        {protocol::Modo::Tempo, "bruno", 2, "bruno", ", l'utente bruno ha vinto la partita con 2 indizi!\n", 0, 1},
        {protocol::Modo::Nessuno, "", 0, "", "", 0, 0},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(static_cast<int>(c.modo));
        ASSERT_EQ(ftruncate(fdlog, 0), 0);
        unsigned partita = 0;
        {
            Blocco lock(mymutex);
            apri_nuova_partita();
            partita = partita_corrente();
            ASSERT_TRUE(partita_in_corso(partita));
            ASSERT_FALSE(passaggio_gia_preso());
            partita_finita(c.modo, c.nick, c.indizi);
            EXPECT_FALSE(partita_in_corso(partita));
            EXPECT_TRUE(passaggio_gia_preso());
            EXPECT_EQ(nonvittoria, 1);
            const EsitoPartita& e = ultimo_esito();
            EXPECT_TRUE(e.presente);
            EXPECT_EQ(e.partita, partita);
            EXPECT_EQ(e.modo, c.modo);
            EXPECT_STREQ(e.nick, c.nick);  // the feed escapes it as it sends it
            EXPECT_EQ(e.indizi, c.indizi);
        }
        const std::string scritto = log();
        if (c.riga.empty()) {
            EXPECT_EQ(scritto, "") << "a match nobody won has no line of its own";
        } else {
            EXPECT_EQ(std::count(scritto.begin(), scritto.end(), '\n'), 1) << scritto;
            EXPECT_TRUE(scritto.ends_with(c.riga)) << scritto;
        }
        if (c.modo != protocol::Modo::Nessuno) {
            const auto [tesoro, tempo] = vittorie_di(c.nel_log);
            EXPECT_EQ(tesoro, c.tesoro);
            EXPECT_EQ(tempo, c.tempo);
        }
    }
}

// A match has one outcome: what is recorded after the first end is ignored,
// and the next match keeps the last outcome until it ends itself.
TEST_F(Partita, TheFirstOutcomeOfAMatchStaysUntilTheNextMatchEnds) {
    Blocco lock(mymutex);
    const unsigned partita = partita_corrente();
    registra_esito(protocol::Modo::Tempo, "carla", 3);
    registra_esito(protocol::Modo::Tesoro, "dario", 4);
    EXPECT_EQ(ultimo_esito().modo, protocol::Modo::Tempo);
    EXPECT_STREQ(ultimo_esito().nick, "carla");
    apri_nuova_partita();
    EXPECT_EQ(partita_corrente(), partita + 1);
    EXPECT_EQ(ultimo_esito().partita, partita);
    registra_esito(protocol::Modo::Nessuno, "ignorato", 1);
    EXPECT_EQ(ultimo_esito().partita, partita + 1);
    EXPECT_EQ(ultimo_esito().modo, protocol::Modo::Nessuno);
    EXPECT_STREQ(ultimo_esito().nick, "") << "a match nobody won names nobody";
}

// Opening a match: a new number, not over, its hand-over free, nobody in its
// game loop; a handler still in the last match's loop leaves it uncounted.
TEST_F(Partita, OpeningAMatchStartsItsCountsAfresh) {
    Connessione tardo, nuovo;
    Blocco lock(mymutex);
    entra_nella_partita(tardo);
    EXPECT_EQ(utenti_che_giocano, 1);
    partita_vinta();
    const unsigned prima = partita_corrente();
    static bool mappa_fatta;  // a map maker is a plain function: it captures nothing
    mappa_fatta = false;
    apri_nuova_partita([] { mappa_fatta = true; });
    EXPECT_TRUE(mappa_fatta);
    EXPECT_EQ(partita_corrente(), prima + 1);
    EXPECT_TRUE(partita_in_corso(prima + 1));
    EXPECT_FALSE(partita_in_corso(prima));
    EXPECT_FALSE(passaggio_gia_preso());
    EXPECT_EQ(utenti_che_giocano, 0);
    entra_nella_partita(nuovo);
    EXPECT_EQ(nuovo.partita, prima + 1);
    esce_dalla_partita(tardo);  // late: it no longer counts
    EXPECT_EQ(utenti_che_giocano, 1);
    esce_dalla_partita(nuovo);
    esce_dalla_partita(nuovo);  // leaving twice does nothing
    EXPECT_EQ(utenti_che_giocano, 0);
}

}  // namespace
