// The rules screen, watch mode and the named outcome in tesoro against the
// real server.
#include <algorithm>

#include "tesoro_helpers.h"

using namespace tesoroe2e;

TEST(TesoroRegole, QuestionMarkShowsTheRulesInTheMenuAndInAMatchAndAnyKeyGoesBack) {
    testsupport::ServerProcess server;
    registra(server.port(), "alice");
    Tesoro t(server.port());
    ASSERT_TRUE(t.vede("?) Regole")) << t.schermo();
    t.tasti("?");
    // Phrases short enough to stay on one line however the text wraps.
    const std::vector<std::string> fatti = {
        "[riga][colonna]", "prima la riga", "0, 1, 2, 3, poi il tesoro", "preso quello prima", "l'indizio 3",
        "più indizi",      "ultimo",        "Premi un tasto per tornare"};
    EXPECT_TRUE(t.pty.wait_screen_until(
        [&](const testsupport::VirtualScreen& s) {
            return std::all_of(fatti.begin(), fatti.end(), [&](const std::string& f) { return s.contains(f); });
        },
        3s))
        << t.schermo();
    t.tasti("x");
    ASSERT_TRUE(t.vede("*   A) New Account     *", 3s)) << t.schermo();
    t.accedi("alice", "pw");
    t.tasti("?");
    ASSERT_TRUE(t.vede("Regole della caccia al tesoro", 3s)) << t.schermo();
    // The match goes on under the rules: the key that closes them moves nobody.
    t.tasti("d");
    ASSERT_TRUE(t.vede("Giocatori (indizi, posizione):", 3s)) << t.schermo();
    EXPECT_TRUE(t.vede("Tempo rimasto", 3s)) << t.schermo();
    EXPECT_TRUE(server.wait_for_log("alice si e' connesso", 1s)) << server.log();
}

namespace {

// The cells of the map as the screen shows them, row by row.
std::vector<std::string> griglia(const testsupport::VirtualScreen& s) {
    std::vector<std::string> righe;
    for (int r = 0; r < 20; ++r) {
        std::string riga;
        for (int c = 0; c < 20; ++c) riga += s.row(2 + r).substr(5 + 2 * static_cast<std::size_t>(c), 1);
        righe.push_back(riga);
    }
    return righe;
}

// A key that takes a player at (r, c) onto a free cell of the map, and that cell.
std::optional<std::pair<char, std::pair<int, int>>> passo_libero(const MapDump& m, int r, int c) {
    for (char k : testsupport::kTasti) {
        const auto [nr, nc] = testsupport::bersaglio(k, r, c);
        if (testsupport::nella_mappa(nr, nc) && m.cells[nr][nc] == ' ')
            return std::make_pair(k, std::make_pair(nr, nc));
    }
    return std::nullopt;
}

}  // namespace

TEST(TesoroGuarda, WatchModeShowsAMovingPlayerAndNoCellOfTheRunningMatch) {
    testsupport::ServerProcess server;
    GiocatoreDiProva bob;
    ASSERT_TRUE(testsupport::entra(server.port(), bob, "bob"));
    const MapDump m = testsupport::mappa_corrente(server);
    ASSERT_TRUE(m.ok);
    Tesoro t(server.port());
    ASSERT_TRUE(t.vede("G) Guarda la partita")) << t.schermo();
    t.tasti("g");
    char atteso[64];
    snprintf(atteso, sizeof atteso, "A bob 0 [%d][%d]", bob.r, bob.c);
    ASSERT_TRUE(t.vede(atteso)) << t.schermo();
    EXPECT_TRUE(t.vede("tempo rimasto:")) << t.schermo();

    const auto passo = passo_libero(m, bob.r, bob.c);
    ASSERT_TRUE(passo.has_value()) << "bob is walled in";
    const int nr = passo->second.first;
    const int nc = passo->second.second;
    const auto risposta = testsupport::decode_answer(bob->move(passo->first, bob.r, bob.c));
    ASSERT_EQ(risposta.kind, testsupport::Answer::Position);
    ASSERT_EQ(std::make_pair(risposta.r, risposta.c), passo->second);
    snprintf(atteso, sizeof atteso, "A bob 0 [%d][%d]", nr, nc);
    const std::string nuovo = atteso;
    // The cells are read from a whole redraw: one caught while the map is being
    // rewritten still has the old cell's A, or cells not drawn yet.
    EXPECT_TRUE(t.pty.wait_screen_until(
        [&](const testsupport::VirtualScreen& s) {
            if (!s.contains(nuovo)) return false;
            const auto celle = griglia(s);
            for (int r = 0; r < 20; ++r) {
                for (int c = 0; c < 20; ++c) {
                    const char v = celle[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
                    if (v == ' ' || ((v == 'A') != (r == nr && c == nc))) return false;
                }
            }
            return true;
        },
        10s))
        << t.schermo();
    // Nothing of the running match but its players: no obstacle, clue or treasure.
    const auto celle = griglia(t.pty.screen());
    for (int r = 0; r < 20; ++r) {
        for (int c = 0; c < 20; ++c) {
            const char v = celle[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            EXPECT_TRUE(v == '.' || (r == nr && c == nc && v == 'A'))
                << "[" << r << "][" << c << "] shows " << v << " (map: " << m.cells[r][c] << ")\n"
                << t.schermo();
        }
    }
    t.tasti("c");
    EXPECT_TRUE(t.vede("*   C) Exit            *")) << t.schermo();
}

TEST(TesoroFine, TheBannerNamesAnotherPlayerWhoFoundTheTreasure) {
    testsupport::ServerProcess server;
    registra(server.port(), "alice");
    Tesoro t(server.port());
    t.accedi("alice", "pw");
    GiocatoreDiProva bot;
    ASSERT_TRUE(testsupport::entra(server.port(), bot, "bot-3"));
    const MapDump m = testsupport::mappa_corrente(server);
    ASSERT_TRUE(m.ok);
    std::string risposta;
    ASSERT_TRUE(testsupport::segui_la_catena(bot, m, &risposta));
    ASSERT_EQ(risposta, "v");
    // Without a key: tesoro sees its name gone from the list, learns the end,
    // and the feed tells it who won and how.
    EXPECT_TRUE(t.pty.wait_screen_until(
        [](const testsupport::VirtualScreen& s) {
            int n = 0;
            for (int r = 0; r < s.rows(); ++r) n += s.row(r).find("bot-3 ha trovato il tesoro") != std::string::npos;
            return n >= 2;  // the banner and the panel
        },
        5s))
        << t.schermo();
    EXPECT_FALSE(t.pty.screen().contains("Il tesoro è già stato Trovato"));
}
