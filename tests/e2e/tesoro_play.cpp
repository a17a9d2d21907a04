// The full-screen client against the real server: accounts with single
// keys, moves without Enter, the live panel, resizing and NO_COLOR.
#include <regex>

#include "tesoro_helpers.h"

using namespace tesoroe2e;

namespace {

// A cell the key can move tesoro onto for sure: free on the dump (a locked
// clue 1 to 3 or the treasure are walked onto too) and nobody standing there.
bool si_muove(const MapDump& m, int r, int c, const std::set<std::pair<int, int>>& occupate) {
    if (!testsupport::nella_mappa(r, c) || occupate.count({r, c})) return false;
    const char cella = m.cells[r][c];
    return cella == ' ' || (cella >= '1' && cella <= '3') || cella == '@';
}

}  // namespace

TEST(TesoroPlay, RegistersAndLogsInWithSingleKeysAndShowsRefusals) {
    testsupport::ServerProcess server;
    Tesoro t(server.port());
    t.registra("alice", "segreta");
    EXPECT_TRUE(server.wait_for_log("Nuovo utente registrato con alice", 5s));
    // The same nickname again is refused, in the client's words.
    t.tasti("a");
    ASSERT_TRUE(t.vede("Nickname : _"));
    t.tasti("alice\rsegreta\r");
    ASSERT_TRUE(t.vede("Il Nickname è gia stato usato")) << t.schermo();
    // Wrong password; then Esc in the middle of a field goes back to the menu.
    t.tasti("b");
    ASSERT_TRUE(t.vede("Inserire Nickname e Password Per Il Login"));
    t.tasti("alice\rsbagliata\r");
    ASSERT_TRUE(t.vede("Login fallito utente non registrato")) << t.schermo();
    t.tasti("bali");
    ASSERT_TRUE(t.vede("Nickname : ali_")) << t.schermo();
    t.tasti("\x1b");
    ASSERT_TRUE(t.pty.wait_screen_until(
        [](const testsupport::VirtualScreen& s) {
            return s.contains("*   A) New Account     *") && !s.contains("Nickname");
        },
        5s))
        << t.schermo();
    t.accedi("alice", "segreta");
    EXPECT_TRUE(server.wait_for_log("L'utente alice si e' connesso", 5s));
    Osservatore o;
    ASSERT_TRUE(o.entra(server.port()));
    EXPECT_TRUE(o.posizione_stabile("alice").has_value());
    // The password never reached the terminal.
    EXPECT_EQ(t.pty.output().find("segreta"), std::string::npos);
    EXPECT_EQ(t.pty.output().find("sbagliata"), std::string::npos);
}

TEST(TesoroPlay, ASingleKeyMovesOneCellRight) {
    // Both forms of the arrow work whichever form the terminal's description
    // declares: xterm's names ESC O C, the Linux console's ESC [ C.
    struct Caso {
        std::string tasto;
        const char* term;
    };
    const Caso casi[] = {{"d", "TERM=xterm-256color"},
                         {FRECCIA_DESTRA, "TERM=xterm-256color"},
                         {FRECCIA_DESTRA_CSI, "TERM=xterm-256color"},
                         {"l", "TERM=xterm-256color"},
                         {FRECCIA_DESTRA, "TERM=linux"},
                         {FRECCIA_DESTRA_CSI, "TERM=linux"}};
    for (const Caso& caso : casi) {
        const std::string& tasto = caso.tasto;
        SCOPED_TRACE("key " + (tasto.size() > 1 ? "ESC " + tasto.substr(1) : tasto) + " under " + caso.term);
        testsupport::ServerProcess server;
        registra(server.port(), "alice");
        Tesoro t(server.port(), opzioni({caso.term}));
        t.accedi("alice", "pw");
        Osservatore o;
        ASSERT_TRUE(o.entra(server.port()));
        const MapDump m = testsupport::mappa_corrente(server);
        ASSERT_TRUE(m.ok);
        // A spawn whose right-hand cell is blocked is left for another one.
        std::optional<std::pair<int, int>> p;
        for (int tentativo = 0; tentativo < 20; ++tentativo) {
            p = o.posizione_stabile("alice");
            ASSERT_TRUE(p.has_value());
            if (si_muove(m, p->first, p->second + 1, {{o.g.r, o.g.c}})) break;
            t.tasti("c");
            t.accedi("alice", "pw");
            p.reset();
        }
        ASSERT_TRUE(p.has_value()) << "no spawn with a free cell on its right";
        t.tasti(tasto);  // no Enter
        EXPECT_TRUE(o.aspetta("alice", p->first, p->second + 1)) << o.g->users_info();
        // One key, one cell: nothing more follows.
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(o.aspetta("alice", p->first, p->second + 1, 100ms));
    }
}

TEST(TesoroPlay, AnotherPlayersLoginAndMovesShowWithoutAKey) {
    testsupport::ServerProcess server;
    registra(server.port(), "alice");
    Tesoro t(server.port());
    t.accedi("alice", "pw");
    Osservatore o;
    ASSERT_TRUE(o.entra(server.port(), "zorro42"));
    const auto p = o.posizione_stabile("zorro42");
    ASSERT_TRUE(p.has_value());
    // In the players list with its position, and on the map as another player.
    char riga[64];
    snprintf(riga, sizeof riga, "zorro42 0 [%d][%d]", p->first, p->second);
    EXPECT_TRUE(t.vede(riga, 2s)) << t.schermo();
    auto altro_in = [](int r, int c) {
        return [r, c](const testsupport::VirtualScreen& s) {
            return s.row(2 + r).substr(5 + 2 * static_cast<std::size_t>(c), 1) == "@";
        };
    };
    EXPECT_TRUE(t.pty.wait_screen_until(altro_in(p->first, p->second), 2s)) << t.schermo();
    // It moves: the panel and the map follow within 2 s.
    const MapDump m = testsupport::mappa_corrente(server);
    for (char k : testsupport::kTasti) {
        const auto [r, c] = testsupport::bersaglio(k, o.g.r, o.g.c);
        if (!testsupport::nella_mappa(r, c) || m.cells[r][c] != ' ') continue;
        const auto risposta = testsupport::decode_answer(o.g->move(k, o.g.r, o.g.c));
        if (risposta.kind != testsupport::Answer::Position || risposta.code != ' ') continue;
        snprintf(riga, sizeof riga, "zorro42 0 [%d][%d]", r, c);
        EXPECT_TRUE(t.vede(riga, 2s)) << t.schermo();
        EXPECT_TRUE(t.pty.wait_screen_until(altro_in(r, c), 2s)) << t.schermo();
        break;
    }
}

TEST(TesoroPlay, ResizingRedrawsToFit) {
    testsupport::ServerProcess server;
    registra(server.port(), "alice");
    Tesoro t(server.port());
    t.accedi("alice", "pw");
    ASSERT_TRUE(t.pty.resize(20, 60));
    // One centred line that says the size needed, nothing else.
    EXPECT_TRUE(t.pty.wait_screen_until(
        [](const testsupport::VirtualScreen& s) {
            return s.rows() == 20 && s.rows_in_use() == 1 && s.row(10).find("80x24") != std::string::npos;
        },
        3s))
        << t.schermo();
    ASSERT_TRUE(t.pty.resize(26, 90));
    EXPECT_TRUE(t.pty.wait_screen_until(
        [](const testsupport::VirtualScreen& s) {
            return s.contains("Giocatori (indizi, posizione):") && s.contains("Tempo rimasto") &&
                   s.row(25).find("c) menu") != std::string::npos && !s.contains("troppo piccolo");
        },
        3s))
        << t.schermo();
}

TEST(TesoroPlay, NoColorOutputHoldsNoColourEscapes) {
    // Colour escapes: SGR parameters 30 to 49 and 90 to 107, 38;5 and 48;5 included.
    const std::regex sgr("\033\\[([0-9;]*)m");
    auto ha_colori = [&](const std::string& testo) {
        for (std::sregex_iterator it(testo.begin(), testo.end(), sgr), fine; it != fine; ++it) {
            std::string parametri = (*it)[1];
            std::size_t inizio = 0;
            while (inizio <= parametri.size()) {
                std::size_t sep = parametri.find(';', inizio);
                if (sep == std::string::npos) sep = parametri.size();
                const std::string p = parametri.substr(inizio, sep - inizio);
                if (!p.empty()) {
                    const int n = std::stoi(p);
                    if ((n >= 30 && n <= 49) || (n >= 90 && n <= 107)) return true;
                }
                inizio = sep + 1;
            }
        }
        return false;
    };
    for (const bool senza : {false, true}) {
        SCOPED_TRACE(senza ? "NO_COLOR=1" : "colours on");
        testsupport::ServerProcess server;
        registra(server.port(), "alice");
        Tesoro t(server.port(), opzioni(senza ? std::vector<std::string>{"NO_COLOR=1"} : std::vector<std::string>{}));
        t.accedi("alice", "pw");
        t.tasti("wasd");
        ASSERT_TRUE(t.vede("Tempo rimasto"));
        std::this_thread::sleep_for(1500ms);
        t.tasti("c");
        ASSERT_TRUE(t.vede("*   C) Exit            *"));
        t.tasti("c");
        EXPECT_EQ(t.pty.wait_exit(5s), 0);
        EXPECT_EQ(ha_colori(t.pty.output()), !senza);
    }
}
