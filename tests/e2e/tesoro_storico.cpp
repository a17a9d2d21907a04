// The recorded matches in tesoro against the real server: from the
// standings (or the menu) the history lists the server's recent matches
// with their outcomes; one chosen plays back with the replay's keys, a cut
// short one to where it ends, one that is no recording says why; and the
// keys lead back to the history, the standings and the menu.
#include <filesystem>
#include <fstream>

#include "registrazione.h"
#include "tesoro_helpers.h"

using namespace tesoroe2e;
namespace fs = std::filesystem;

namespace {

// Whether the newest recording of the directory ends whole, within the deadline.
bool registrazione_intera(const std::string& dir, std::chrono::milliseconds deadline) {
    const auto fine = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < fine) {
        std::vector<fs::path> tutte;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir + "/partite", ec)) tutte.push_back(e.path());
        std::sort(tutte.begin(), tutte.end());
        const std::string testo = tutte.empty() ? "" : testsupport::read_file(tutte.back().string());
        if (testo.size() > 5 && testo.compare(testo.size() - 5, 5, "fine\n") == 0) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Two recordings from before this run: one cut short after bob's first
// move, and one that is no recording at all.
void registrazioni_vecchie(const std::string& dir) {
    fs::create_directory(dir + "/partite");
    std::vector<std::string> mappa(protocol::RIGHE, std::string(protocol::COLONNE, protocol::FEED_LIBERA));
    std::string corta = protocol::intestazione_registrazione(8, 1767225660, mappa);
    corta += protocol::riga_evento({0, protocol::Atto::Entra, 3, 3, 0, "bob"});
    corta += protocol::riga_evento({400, protocol::Atto::Mossa, 3, 4, 0, "bob"});
    std::ofstream(dir + "/partite/20260101-000100-000008.partita") << corta;
    std::ofstream(dir + "/partite/20260101-000000-000007.partita") << "ciao\nmondo\n";
}

}  // namespace

TEST(TesoroStorico, FromTheStandingsAMatchIsChosenPlayedBackAndLeft) {
    const std::string dir = testsupport::make_temp_dir();
    registrazioni_vecchie(dir);
    {
        testsupport::ServerProcess server(dir);
        GiocatoreDiProva vincitore;
        ASSERT_TRUE(testsupport::entra(server.port(), vincitore, "vincitore"));
        const MapDump m = testsupport::mappa_corrente(server);
        ASSERT_TRUE(m.ok);
        std::string r;
        ASSERT_TRUE(testsupport::segui_la_catena(vincitore, m, &r));
        ASSERT_EQ(r, "v");
        ASSERT_TRUE(registrazione_intera(dir, 10s));

        Tesoro t(server.port());
        ASSERT_TRUE(t.vede("P) Partite registrate")) << t.schermo();
        t.tasti("v");
        ASSERT_TRUE(t.vede("p) partite")) << t.schermo();
        t.tasti("p");
        ASSERT_TRUE(t.vede("Partite registrate")) << t.schermo();
        ASSERT_TRUE(t.vede("vincitore ha trovato il tesoro")) << t.schermo();
        EXPECT_TRUE(t.vede("n. 8")) << t.schermo();
        EXPECT_TRUE(t.vede("interrotta")) << t.schermo();
        EXPECT_TRUE(t.vede("> n. 1 ")) << "the newest is chosen first\n" << t.schermo();

        // The newest: played back at its fastest to its outcome and the
        // winner's last cell.
        t.tasti("\r");
        ASSERT_TRUE(t.vede("Partita 1 - ")) << t.schermo();
        t.tasti("++++");
        EXPECT_TRUE(t.vede("16x")) << t.schermo();
        char dove[64];
        snprintf(dove, sizeof dove, "vincitore 4 [%d][%d]", vincitore.r, vincitore.c);
        EXPECT_TRUE(t.vede(dove, 20s)) << t.schermo();
        EXPECT_TRUE(t.vede("vincitore ha trovato il tesoro", 20s)) << t.schermo();
        t.tasti("q");
        ASSERT_TRUE(t.vede("Partite registrate")) << t.schermo();

        // The one cut short plays to where it ends.
        t.tasti(FRECCIA_GIU);
        ASSERT_TRUE(t.vede("> n. 8 ")) << t.schermo();
        t.tasti("r");
        ASSERT_TRUE(t.vede("Partita 8 - ")) << t.schermo();
        t.tasti("++++");
        EXPECT_TRUE(t.vede("Registrazione interrotta qui", 10s)) << t.schermo();
        EXPECT_TRUE(t.vede("bob 0 [3][4]", 10s)) << t.schermo();
        t.tasti("\033");
        ASSERT_TRUE(t.vede("Partite registrate")) << t.schermo();

        // The one that is no recording says why, and the history stays.
        t.tasti("s");
        ASSERT_TRUE(t.vede("> n. 7 ")) << t.schermo();
        t.tasti("\r");
        EXPECT_TRUE(t.vede("non è una registrazione di partita")) << t.schermo();
        EXPECT_TRUE(t.vede("Partite registrate")) << t.schermo();

        // Back: the standings, then the menu; and the menu's own key.
        t.tasti("c");
        ASSERT_TRUE(t.vede("Classifica: vittorie")) << t.schermo();
        t.tasti("c");
        ASSERT_TRUE(t.vede("*   A) New Account     *")) << t.schermo();
        t.tasti("p");
        ASSERT_TRUE(t.vede("vincitore ha trovato il tesoro")) << t.schermo();
        t.tasti("c");
        ASSERT_TRUE(t.vede("*   A) New Account     *")) << t.schermo();
        t.tasti("c");
        EXPECT_EQ(t.pty.wait_exit(5s), 0);
    }
    fs::remove_all(dir);
}

// A server that has recorded no match yet: the history says so.
TEST(TesoroStorico, AServerWithNoRecordingYetSaysSo) {
    testsupport::ServerProcess server;
    Tesoro t(server.port());
    ASSERT_TRUE(t.vede("P) Partite registrate")) << t.schermo();
    t.tasti("p");
    EXPECT_TRUE(t.vede("Nessuna partita registrata")) << t.schermo();
    t.tasti("c");
    ASSERT_TRUE(t.vede("*   A) New Account     *")) << t.schermo();
}
