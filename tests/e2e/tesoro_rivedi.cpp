// tesoro --rivedi FILE plays a recorded match back in the terminal: at its
// speed, paused, faster, one event at a time, with the fog of one player or
// none; a file that is not a whole recording is refused with the reason.
#include <fstream>

#include "registrazione.h"
#include "tesoro_helpers.h"

using namespace tesoroe2e;

namespace {

// A match of two players, alice finding the treasure after 2.5 s.
std::string registrazione() {
    std::vector<std::string> mappa(protocol::RIGHE, std::string(protocol::COLONNE, protocol::FEED_LIBERA));
    mappa[0][0] = protocol::FEED_OSTACOLO;
    mappa[5][8] = protocol::FEED_TESORO;
    std::string t = protocol::intestazione_registrazione(7, 1800000000, mappa);
    using protocol::Atto;
    t += protocol::riga_evento({0, Atto::Entra, 5, 5, 0, "alice"});
    t += protocol::riga_evento({100, Atto::Entra, 12, 3, 0, "bruno"});
    t += protocol::riga_evento({800, Atto::Mossa, 5, 6, 1, "alice"});
    t += protocol::riga_evento({1600, Atto::Mossa, 5, 7, 4, "alice"});
    t += protocol::riga_evento({2000, Atto::Esce, 12, 3, 0, "bruno"});
    t += protocol::riga_esito(2500, {7, protocol::Modo::Tesoro, "alice", 4});
    t += "fine\n";
    return t;
}

std::string scrivi(const testsupport::ServerProcess& dove, const std::string& nome, const std::string& testo) {
    std::string percorso = dove.dir() + "/" + nome;
    std::ofstream(percorso) << testo;
    return percorso;
}

testsupport::PtyProcess rivedi(const std::string& percorso) {
    return testsupport::PtyProcess({TESORO_BIN, "--rivedi", percorso}, opzioni());
}

}  // namespace

TEST(TesoroRivedi, PlaysTheMatchBackWithPauseStepSpeedAndFog) {
    testsupport::ServerProcess cartella;  // only for its temporary directory
    auto t = rivedi(scrivi(cartella, "uno.partita", registrazione()));
    ASSERT_TRUE(t.wait_screen("Partita 7", 5s)) << t.screen().text();
    ASSERT_TRUE(t.wait_screen("Mappa intera", 2s));
    // Slowest, paused, then one event at a time (at 0.25x alice's first move
    // is 3.2 s away: still to come however slow the machine is).
    t.type("-- ");
    ASSERT_TRUE(t.wait_screen("0.25x - in pausa", 2s)) << t.screen().text();
    bool mossa = false;
    for (int n = 0; n < 4 && !mossa; ++n) {
        t.type("n");
        mossa = t.wait_screen("alice 1 [5][6]", 1s);
    }
    EXPECT_TRUE(mossa) << t.screen().text();
    EXPECT_TRUE(t.wait_screen("in pausa", 1s)) << "a step pauses";
    EXPECT_TRUE(t.wait_screen("bruno 0 [12][3]", 2s)) << t.screen().text();
    // The fog of alice: where she has not stood is not seen.
    t.type("f");
    EXPECT_TRUE(t.wait_screen("Nebbia di alice", 2s)) << t.screen().text();
    t.type("f");
    EXPECT_TRUE(t.wait_screen("Nebbia di bruno", 2s)) << t.screen().text();
    t.type("f");
    EXPECT_TRUE(t.wait_screen("Mappa intera", 2s)) << t.screen().text();
    // Faster, playing again: to the end and its outcome.
    t.type("++++ ");
    EXPECT_TRUE(t.wait_screen("4x", 2s)) << t.screen().text();
    EXPECT_TRUE(t.wait_screen("alice ha trovato il tesoro", 5s)) << t.screen().text();
    EXPECT_TRUE(t.wait_screen("bruno 0 [12][3] uscito", 2s)) << t.screen().text();
    t.type("q");
    EXPECT_EQ(t.wait_exit(5s), 0);
}

TEST(TesoroRivedi, ARecordingCutShortPlaysToWhereItEnds) {
    testsupport::ServerProcess cartella;
    std::string cut = registrazione();
    cut = cut.substr(0, cut.find("2000 esce"));
    auto t = rivedi(scrivi(cartella, "corta.partita", cut));
    t.type("++++");
    EXPECT_TRUE(t.wait_screen("Registrazione interrotta qui", 5s)) << t.screen().text();
    EXPECT_TRUE(t.wait_screen("alice 4 [5][7]", 2s)) << t.screen().text();
    t.type("q");
    EXPECT_EQ(t.wait_exit(5s), 0);
}

TEST(TesoroRivedi, AFileThatIsNoWholeRecordingIsRefusedWithTheReason) {
    testsupport::ServerProcess cartella;
    const std::string buona = registrazione();
    struct Caso {
        const char* come;
        std::string testo;
        const char* messaggio;
    };
    const Caso casi[] = {
        {"not a recording", "ciao\nmondo\n", "non è una registrazione di partita"},
        {"cut in its map", buona.substr(0, 200), "registrazione troncata: la mappa non è intera"},
        {"a corrupt line", buona.substr(0, buona.find("800 mossa")) + "800 mossa 5 99 1 alice\n",
         "registrazione corrotta alla riga 25: evento non valido"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.come);
        auto t = rivedi(scrivi(cartella, "rotta.partita", c.testo));
        EXPECT_EQ(t.wait_exit(5s), 1);
        EXPECT_NE(t.output().find(c.messaggio), std::string::npos) << t.output();
    }
    auto nessuno = rivedi(cartella.dir() + "/non-esiste.partita");
    EXPECT_EQ(nessuno.wait_exit(5s), 1);
    EXPECT_NE(nessuno.output().find("non-esiste.partita"), std::string::npos) << nessuno.output();
}
