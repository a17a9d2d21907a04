// tesoro on a world list, in a pseudo-terminal, against real servers: the
// world screen live (the fullest first, a world that is down, one whose feed
// is full, one that restarts), Enter joins, g watches, ? explains, the
// menu's m goes back to the list, and wrong lists are refused.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "channel.h"
#include "feed.h"
#include "scripted_server.h"
#include "tesoro_helpers.h"

using namespace tesoroe2e;
using testsupport::ServerProcess;

namespace {

// A world whose every watcher place is taken: it answers each feed with the
// header and the refusal, as a server full of watchers does.
class FeedPieno {
 public:
    FeedPieno() : filo_([this] { ciclo(); }) {}
    ~FeedPieno() {
        ascolto_.stop();
        filo_.join();
    }
    int porta() const { return ascolto_.port(); }

 private:
    void ciclo() {
        for (;;) {
            const int fd = ascolto_.accept_fd(std::chrono::hours(1));
            if (fd < 0) {
                if (ascolto_.stopped()) return;
                continue;
            }
            char o = 0;
            std::size_t n = 0;
            protocol::leggi_qualcosa(fd, &o, 1, n, protocol::Orologio::now() + 2s);
            const std::string risposta = std::string(protocol::FEED_INTESTAZIONE) + "\n" +
                                         std::string(protocol::FEED_RIFIUTO_TROPPI) + "\n";
            protocol::invia_tutto(fd, risposta.data(), risposta.size());
            close(fd);
        }
    }
    testsupport::ScriptedServer ascolto_;
    std::thread filo_;
};

// The row of the screen that shows a world's name in the list, or -1.
int riga_di(const testsupport::VirtualScreen& s, const std::string& nome) {
    for (int r = 4; r < 30; ++r)
        if (s.row(r).substr(4, nome.size() + 1) == nome + " ") return r;
    return -1;
}

// Four worlds: alfa and gamma real servers, beta down, delta full; tesoro
// on their list.
struct ListaDiMondi : ::testing::Test {
    std::string dir = testsupport::make_temp_dir();
    std::unique_ptr<ServerProcess> alfa = std::make_unique<ServerProcess>();
    std::unique_ptr<ServerProcess> gamma = std::make_unique<ServerProcess>();
    FeedPieno delta;
    std::unique_ptr<Tesoro> t;

    std::string elenco() const { return dir + "/mondi"; }
    void SetUp() override {
        std::ofstream(elenco()) << "alfa 127.0.0.1 " << alfa->port() << "\nbeta 127.0.0.1 "
                                << testsupport::closed_port() << "\ngamma localhost " << gamma->port()
                                << "\ndelta 127.0.0.1 " << delta.porta() << "\n";
        t = std::make_unique<Tesoro>(std::vector<std::string>{TESORO_BIN, "--mondi", elenco()});
        ASSERT_TRUE(t->vede("scegli un mondo")) << t->schermo();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    bool riga_mostra(const std::string& nome, const std::string& testo, std::chrono::milliseconds entro = 10s) {
        return t->pty.wait_screen_until(
            [&](const testsupport::VirtualScreen& s) {
                const int r = riga_di(s, nome);
                return r >= 0 && s.row(r).find(testo) != std::string::npos;
            },
            entro);
    }
};

TEST_F(ListaDiMondi, EveryWorldLiveTheFullestFirstAndTheDownAndFullOnesSaid) {
    EXPECT_TRUE(riga_mostra("alfa", "0 giocatori")) << t->schermo();
    EXPECT_TRUE(riga_mostra("gamma", "0 giocatori")) << t->schermo();
    EXPECT_TRUE(riga_mostra("beta", "non risponde")) << t->schermo();
    EXPECT_TRUE(riga_mostra("delta", "pieno")) << t->schermo();
    // A player joins gamma: it shows with its match's clock, and goes first.
    GiocatoreDiProva anna;
    ASSERT_TRUE(testsupport::entra(gamma->port(), anna, "anna"));
    EXPECT_TRUE(riga_mostra("gamma", "1 giocatore   partita 1 in corso")) << t->schermo();
    // The order is read from a whole redraw: the list is rewritten row by row,
    // so a screen caught in the middle of one has rows of the new list above
    // rows of the old. Every world's row in place, in order, within the deadline.
    const bool in_ordine = t->pty.wait_screen_until(
        [](const testsupport::VirtualScreen& s) {
            const int g = riga_di(s, "gamma"), a = riga_di(s, "alfa"), b = riga_di(s, "beta");
            return g >= 0 && s.row(g).find("1 giocatore") != std::string::npos && g < a && a < b;
        },
        10s);
    const auto s = t->pty.screen();
    EXPECT_TRUE(in_ordine) << t->schermo();
    EXPECT_LT(riga_di(s, "gamma"), riga_di(s, "alfa")) << t->schermo();
    EXPECT_LT(riga_di(s, "alfa"), riga_di(s, "beta")) << "the worlds that do not answer go last\n" << t->schermo();
    // The help, and any key back.
    t->tasti("?");
    EXPECT_TRUE(t->vede("Un account fatto in un mondo vale solo in quel mondo")) << t->schermo();
    t->tasti("x");
    EXPECT_TRUE(t->vede("scegli un mondo")) << t->schermo();
    t->tasti("q");
    EXPECT_EQ(t->pty.wait_exit(10s), 0);
    EXPECT_TRUE(testsupport::same_modes(t->pty.modes(), t->pty.start_modes()));
}

TEST_F(ListaDiMondi, EnterJoinsGWatchesAndTheMenuLeadsBackToTheList) {
    ASSERT_TRUE(riga_mostra("alfa", "0 giocatori")) << t->schermo();
    ASSERT_TRUE(riga_mostra("gamma", "0 giocatori")) << t->schermo();
    // The cursor starts on the first line, alfa (alike worlds keep the list's order).
    t->tasti("\r");
    ASSERT_TRUE(t->vede("(mondo: alfa)")) << t->schermo();
    t->registra("bruno", "pw");
    t->accedi("bruno", "pw");
    EXPECT_TRUE(alfa->wait_for_log("bruno si e' connesso", 5s)) << alfa->log();
    t->tasti("c");
    ASSERT_TRUE(t->vede("M) Torna ai mondi")) << t->schermo();
    // The world's own recorded matches: bruno's, on alfa's server, once its
    // recording has begun.
    bool registrata = false;
    for (auto fine = std::chrono::steady_clock::now() + 10s; !registrata && std::chrono::steady_clock::now() < fine;) {
        std::error_code ec;
        registrata = std::filesystem::directory_iterator(alfa->dir() + "/partite", ec) !=
                     std::filesystem::directory_iterator();
        if (!registrata) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(registrata) << "no recording in " << alfa->dir();
    t->tasti("p");
    EXPECT_TRUE(t->vede("> n. 1 ")) << t->schermo();
    t->tasti("c");
    ASSERT_TRUE(t->vede("M) Torna ai mondi")) << t->schermo();
    t->tasti("m");
    ASSERT_TRUE(t->vede("scegli un mondo")) << t->schermo();
    EXPECT_TRUE(riga_mostra("alfa", "0 giocatori")) << t->schermo();
    // Down to gamma (alfa, gamma, then delta), and watch it.
    t->tasti(FRECCIA_GIU);
    t->tasti("g");
    ASSERT_TRUE(t->vede("Guarda la partita")) << t->schermo();
    t->tasti("c");
    ASSERT_TRUE(t->vede("(mondo: gamma)")) << t->schermo();
    // gamma has played no match: none of alfa's shows here.
    t->tasti("p");
    EXPECT_TRUE(t->vede("Nessuna partita registrata")) << t->schermo();
    t->tasti("c");
    ASSERT_TRUE(t->vede("(mondo: gamma)")) << t->schermo();
    t->tasti("m");
    ASSERT_TRUE(t->vede("scegli un mondo")) << t->schermo();
    // A world that does not answer cannot be joined: said, and the list stays.
    for (int i = 0; i < 3; ++i) t->tasti("j");
    ASSERT_TRUE(t->pty.wait_screen_until(
        [](const testsupport::VirtualScreen& s) {
            const int r = riga_di(s, "beta");
            return r >= 0 && s.row(r).substr(0, 2) == " >";
        },
        5s))
        << t->schermo();
    t->tasti("\r");
    EXPECT_TRUE(t->vede("beta: ERROR : Connect", 5s)) << t->schermo();
    EXPECT_TRUE(t->vede("scegli un mondo", 1s));
    t->tasti("\033");
    EXPECT_EQ(t->pty.wait_exit(10s), 0);
    EXPECT_TRUE(testsupport::same_modes(t->pty.modes(), t->pty.start_modes()));
}

TEST_F(ListaDiMondi, AWorldThatRestartsIsSaidDownAndComesBack) {
    ASSERT_TRUE(riga_mostra("gamma", "0 giocatori")) << t->schermo();
    const std::string cartella = gamma->dir();
    const int porta = gamma->port();
    std::unique_ptr<ServerProcess> vecchio = std::move(gamma);
    vecchio->signal_and_wait(SIGKILL, 5s);
    EXPECT_TRUE(riga_mostra("gamma", "non risponde")) << t->schermo();
    EXPECT_TRUE(riga_mostra("alfa", "0 giocatori", 1s)) << t->schermo();
    gamma = testsupport::restart_on(cartella, porta);
    ASSERT_TRUE(gamma);
    EXPECT_TRUE(riga_mostra("gamma", "0 giocatori", 15s)) << t->schermo();
    gamma.reset();
    vecchio.reset();  // it made the directory, and removes it
}

TEST_F(ListaDiMondi, AWorldThatGoesAwayDuringAMatchLeadsBackToTheList) {
    ASSERT_TRUE(riga_mostra("alfa", "0 giocatori")) << t->schermo();
    t->tasti("\r");
    ASSERT_TRUE(t->vede("(mondo: alfa)")) << t->schermo();
    alfa.reset();
    EXPECT_TRUE(t->vede("alfa: il server è andato OFFLINE", 15s)) << t->schermo();
    EXPECT_TRUE(riga_mostra("alfa", "non risponde")) << t->schermo();
    t->tasti("q");
    EXPECT_EQ(t->pty.wait_exit(10s), 0);
}

TEST(TesoroMondiComandi, AListWithNoWorldOrThatCannotBeReadEndsWithStatusOne) {
    const std::string dir = testsupport::make_temp_dir();
    std::ofstream(dir + "/vuoto") << "# nessun mondo\nNON VALIDA\n";
    const std::vector<std::pair<std::string, std::string>> casi = {
        {dir + "/vuoto", "vuoto:2: "},
        {dir + "/nessuno", "No such file"},
        {dir, "non è un file"},
    };
    for (const auto& [elenco, detto] : casi) {
        SCOPED_TRACE(elenco);
        testsupport::PtyProcess p({TESORO_BIN, "--mondi", elenco}, opzioni());
        EXPECT_EQ(p.wait_exit(5s), 1);
        EXPECT_TRUE(p.wait_for(detto, 1s)) << p.output();
        EXPECT_TRUE(testsupport::same_modes(p.modes(), p.start_modes()));
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
