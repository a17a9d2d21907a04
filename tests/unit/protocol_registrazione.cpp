// Match recordings as a replay reads them: a whole one comes back as it was
// written, one cut short by a stopped server plays to its last whole line,
// and anything else is refused with a message that says what and where.
#include <gtest/gtest.h>

#include <string>

#include "registrazione.h"

namespace {

using protocol::Atto;

// Builds one sample recording with the protocol's own writers; the tests then read it whole, cut
// at several points, or with one piece replaced. The tests look for literal pieces of this text,
// such as "120 mossa 5 6", and count its events, so a change to a line here has to be carried over
// to them. Times must not go back from one line to the next, and the closing "fine" line is what
// makes the recording whole.
std::string registrazione() {
    std::vector<std::string> mappa(protocol::RIGHE, std::string(protocol::COLONNE, protocol::FEED_LIBERA));
    // Puts '#' first in the map, which gives the "mappa #" that the bad cell case replaces.
    mappa[0][0] = protocol::FEED_OSTACOLO;
    mappa[3][4] = '0';
    mappa[9][9] = protocol::FEED_TESORO;
    std::string t = protocol::intestazione_registrazione(7, 1800000000, mappa);
    t += protocol::riga_evento({0, Atto::Entra, 5, 5, 0, "alice"});
    t += protocol::riga_evento({120, Atto::Mossa, 5, 6, 0, "alice"});
    // A nickname with spaces shows that the name runs to the end of its line.
    t += protocol::riga_evento({130, Atto::Entra, 1, 1, 0, "bob con spazi"});
    t += protocol::riga_evento({900, Atto::Assente, 5, 6, 0, "alice"});
    t += protocol::riga_evento({1500, Atto::Torna, 5, 6, 0, "alice"});
    t += protocol::riga_evento({1600, Atto::Mossa, 5, 6, 1, "alice"});
    t += protocol::riga_persi(1700, 3);
    t += protocol::riga_evento({2000, Atto::Esce, 1, 1, 0, "bob con spazi"});
    t += protocol::riga_esito(2500, {7, protocol::Modo::Tesoro, "alice", 4});
    t += "fine\n";
    return t;
}

TEST(Registrazione, AWholeRecordingComesBackAsWritten) {
    std::string errore;
    auto p = protocol::leggi_registrazione(registrazione(), errore);
    ASSERT_TRUE(p.has_value()) << errore;
    EXPECT_TRUE(p->intera);
    EXPECT_EQ(p->partita, 7);
    EXPECT_EQ(p->inizio, 1800000000);
    EXPECT_EQ(p->mappa[3][4], '0');
    EXPECT_EQ(p->mappa[9][9], '@');
    // Seven riga_evento lines: the lost count and the outcome are kept apart from the events.
    // Fatal, because the indexes below need them.
    ASSERT_EQ(p->eventi.size(), 7u);
    EXPECT_EQ(p->eventi[2].nick, "bob con spazi");
    EXPECT_EQ(p->eventi[3].atto, Atto::Assente);
    EXPECT_EQ(p->eventi[5].indizi, 1);
    EXPECT_EQ(p->persi, 3);
    ASSERT_TRUE(p->esito.has_value());
    EXPECT_EQ(p->esito->vincitore, "alice");
    EXPECT_EQ(p->esito->partita, 7);
}

TEST(Registrazione, ARecordingCutShortPlaysToItsLastWholeLine) {
    const std::string tutto = registrazione();
    // The cuts fall inside an event, inside a nickname and inside the outcome. After "bob" the
    // line would pass for a whole event; only the missing newline tells that it is not.
    for (const char* dopo : {"1500 torna", "2000 esce 1 1 0 bob", "2500 esito"}) {
        SCOPED_TRACE(dopo);
        // Keeps the text up to and including the fragment. The fragment must be in the sample:
        // otherwise npos plus its size wraps round to a cut of a few bytes.
        const std::string cut = tutto.substr(0, tutto.find(dopo) + std::string(dopo).size());
        std::string errore;
        auto p = protocol::leggi_registrazione(cut, errore);
        ASSERT_TRUE(p.has_value()) << errore;
        EXPECT_FALSE(p->intera);
        EXPECT_FALSE(p->esito.has_value());
        EXPECT_FALSE(p->eventi.empty());
        // 2500 is the time of the outcome line; the last event of the full sample is at 2000.
        EXPECT_LT(p->eventi.back().ms, 2500);
    }
}

TEST(Registrazione, ACorruptOrTruncatedRecordingIsRefusedWithAClearMessage) {
    const std::string buona = registrazione();
    // Changes the first match in a fresh copy, so the cases do not affect one another. The piece
    // must be present, or replace throws out_of_range.
    auto sostituisci = [&](const std::string& da, const std::string& a) {
        std::string t = buona;
        t.replace(t.find(da), da.size(), a);
        return t;
    };
    struct Caso {
        const char* come;
        std::string testo;
        const char* messaggio;
    };
    const Caso casi[] = {
        {"empty", "", "non è una registrazione di partita"},
        {"another program's file", "GIF89a\x01\x02\n\n", "non è una registrazione di partita"},
        {"another version", sostituisci("tesoro-partita 1", "tesoro-partita 2"), "non è una registrazione"},
        {"cut inside the map", buona.substr(0, buona.find("mappa") + 200), "troncata: la mappa non è intera"},
        {"a bad cell", sostituisci("mappa #", "mappa X"), "corrotta alla riga 3: mappa non valida"},
        {"a row off the map", sostituisci("120 mossa 5 6", "120 mossa 25 6"),
         "corrotta alla riga 24: evento non valido"},
        {"an unknown event", sostituisci("120 mossa", "120 vola"), "corrotta alla riga 24: evento sconosciuto"},
        {"time going back", sostituisci("900 assente", "90 assente"), "corrotta alla riga 26: tempo che torna"},
        {"no nickname", sostituisci("130 entra 1 1 0 bob con spazi", "130 entra 1 1 0"), "evento non valido"},
        {"too many clues", sostituisci("1600 mossa 5 6 1", "1600 mossa 5 6 9"), "evento non valido"},
        {"lines after the end", buona + "3000 mossa 1 1 0 x\n", "righe dopo la fine"},
        {"a bad outcome", sostituisci("esito tesoro 4 alice", "esito nessuno 4 alice"), "esito non valido"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.come);
        std::string errore;
        EXPECT_FALSE(protocol::leggi_registrazione(c.testo, errore).has_value());
        // Each row holds only a part of the message, so the wording around it may change.
        EXPECT_NE(errore.find(c.messaggio), std::string::npos) << errore;
    }
}

}  // namespace
