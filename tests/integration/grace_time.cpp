// A player whose connection drops in a running match keeps its place for a
// grace time: its record stays on its cell, marked away for the others, and
// a login of the same account takes it back with its cell and its clues.
// The leave command still leaves at once; the grace time, a won match and
// the hand-over all free the record.
#include <cstdlib>
#include <latch>

#include "match_helpers.h"

using namespace testsupport;

namespace {

// A server whose grace time is `secondi` seconds.
std::unique_ptr<ServerProcess> server_con_grazia(int secondi) {
    setenv("TESORO_GRACE_S", std::to_string(secondi).c_str(), 1);
    auto server = std::make_unique<ServerProcess>();
    unsetenv("TESORO_GRACE_S");
    return server;
}

std::string riga_assente(const std::string& nick, int r, int c, char punti) {
    std::string riga = users_info_line(nick, r, c, punti);
    riga.insert(riga.size() - 1, protocol::INFO_ASSENTE);
    return riga;
}

enum class Caduta { Reset, Close, HalfClose, AfterAMove };

struct Modo {
    const char* name;
    Caduta caduta;
};

void PrintTo(const Modo& m, std::ostream* os) { *os << m.name; }

void cade(GiocatoreDiProva& g, Caduta caduta) {
    switch (caduta) {
        case Caduta::Reset: g->reset(); break;
        case Caduta::Close: g.conn.reset(); break;
        case Caduta::HalfClose: g->close_write(); break;
        case Caduta::AfterAMove:
            // The answer of the move meets a connection that is gone.
            g->send_raw(command(protocol::SU, g.r, g.c));
            g->reset();
            break;
    }
}

// A new connection that logs the nickname in with the password and reads the spawn.
ProtocolClient::Pos torna(int port, GiocatoreDiProva& g, const std::string& pwd) {
    g.conn = std::make_unique<ProtocolClient>(port);
    if (g->login(g.nick, pwd) != 'y') return {0, 0, 0, false};
    return g->read_pos();
}

const std::string kAttesa = "Utente viandante in attesa di ritorno in Data " + kData;
const std::string kTornato = "Utente viandante tornato in partita in Data " + kData;
const std::string kNonTornato = "Utente viandante non tornato in partita in Data " + kData;

}  // namespace

class Caduto : public testing::TestWithParam<Modo> {};

// Within the grace time: the others see the record away and cannot step on
// it; a wrong password is refused; the right one takes back cell and clues.
TEST_P(Caduto, TakesBackItsCellAndCluesWithinTheGrace) {
    auto server = server_con_grazia(30);
    GiocatoreDiProva viandante, testimone;
    ASSERT_TRUE(entra(server->port(), viandante, "viandante"));
    const MapDump map = mappa_corrente(*server);
    ASSERT_TRUE(map.ok);
    ASSERT_TRUE(prendi_indizio(viandante, map, 0));
    ASSERT_TRUE(entra(server->port(), testimone, "testimone"));
    char key = 0;
    ASSERT_TRUE(cammina_vicino(testimone, map, viandante.r, viandante.c, &key));

    cade(viandante, GetParam().caduta);
    ASSERT_TRUE(wait_for_line(*server, kAttesa, 5s));
    // The record is held where it was (a move sent as the link died was
    // decided first: wait for its cell in the list).
    std::string lista;
    const auto fine = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < fine) {
        lista = testimone->users_info();
        if (lista.find(protocol::INFO_ASSENTE) != std::string::npos) break;
        std::this_thread::sleep_for(50ms);
    }
    const int r = GetParam().caduta == Caduta::AfterAMove ? -1 : viandante.r;
    if (r >= 0) {
        EXPECT_NE(lista.find(riga_assente("viandante", viandante.r, viandante.c, '1')), std::string::npos) << lista;
        // Its "O" stays and blocks the way, as any player's does; on a clue
        // it cannot read yet a player shows no "O", held or not, and the
        // witness may step there as the rules let it.
        if (map.cells[viandante.r][viandante.c] == ' ') {
            auto a = decode_answer(testimone->move(key, testimone.r, testimone.c));
            EXPECT_EQ(a.code, 'O');
            EXPECT_EQ(a.r, testimone.r);
            EXPECT_EQ(a.c, testimone.c);
        }
    }
    const int gr = viandante.r, gc = viandante.c;

    // The owner's login needs the password: a wrong one is refused, and
    // the record is still held.
    ProtocolClient intruso(server->port());
    EXPECT_EQ(intruso.login("viandante", "sbagliata"), 'n');

    auto pos = torna(server->port(), viandante, "pw");
    ASSERT_TRUE(pos.ok);
    EXPECT_EQ(pos.code, 'O');
    if (r >= 0) {
        EXPECT_EQ(pos.r, gr);
        EXPECT_EQ(pos.c, gc);
    }
    viandante.r = pos.r;
    viandante.c = pos.c;
    EXPECT_TRUE(wait_for_line(*server, kTornato, 5s));
    // Same clues: the score is still 1 and clue 1 is readable at once.
    EXPECT_NE(testimone->users_info().find(users_info_line("viandante", pos.r, pos.c, '1')), std::string::npos);
    viandante.presi = 1;
    EXPECT_TRUE(prendi_indizio(viandante, map, 1));
    // A second login of the account now finds it playing.
    EXPECT_EQ(intruso.login("viandante", "pw"), 'g');
    EXPECT_TRUE(server->running());
}

INSTANTIATE_TEST_SUITE_P(Grazia, Caduto,
                         testing::Values(Modo{"Reset", Caduta::Reset}, Modo{"Close", Caduta::Close},
                                         Modo{"HalfClose", Caduta::HalfClose}, Modo{"AfterAMove", Caduta::AfterAMove}),
                         [](const testing::TestParamInfo<Modo>& info) { return std::string(info.param.name); });

// After the grace time the record goes: off the list and off the map, and a
// new login starts afresh.
TEST(Grazia, LosesTheRecordAfterTheGrace) {
    auto server = server_con_grazia(2);
    GiocatoreDiProva viandante, testimone;
    ASSERT_TRUE(entra(server->port(), viandante, "viandante"));
    const MapDump map = mappa_corrente(*server);
    ASSERT_TRUE(map.ok);
    ASSERT_TRUE(prendi_indizio(viandante, map, 0));
    ASSERT_TRUE(entra(server->port(), testimone, "testimone"));
    char key = 0;
    ASSERT_TRUE(cammina_vicino(testimone, map, viandante.r, viandante.c, &key));
    const auto t0 = std::chrono::steady_clock::now();
    viandante->reset();
    ASSERT_TRUE(wait_for_line(*server, kAttesa, 5s));
    ASSERT_TRUE(lista_diventa(testimone, users_info_line("testimone", testimone.r, testimone.c, '0'), 10s));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 1500ms) << "the record went before its grace time";
    EXPECT_TRUE(wait_for_line(*server, kNonTornato, 5s));
    // Its cell is free: the witness steps in.
    auto a = decode_answer(testimone->move(key, testimone.r, testimone.c));
    EXPECT_EQ(a.code, ' ');
    EXPECT_EQ(a.r, viandante.r);
    EXPECT_EQ(a.c, viandante.c);
    auto pos = torna(server->port(), viandante, "pw");
    ASSERT_TRUE(pos.ok);
    EXPECT_NE(testimone->users_info().find(users_info_line("viandante", pos.r, pos.c, '0')), std::string::npos);
    EXPECT_EQ(count_of(server->log(), "tornato in partita in Data"), 1) << "only the line of the one not back";
}

// The leave command leaves at once, with no grace time, as does a client
// that sends it before it closes.
TEST(Grazia, LeaveCommandLeavesAtOnce) {
    auto server = server_con_grazia(30);
    GiocatoreDiProva viandante, testimone;
    ASSERT_TRUE(entra(server->port(), viandante, "viandante"));
    ASSERT_TRUE(entra(server->port(), testimone, "testimone"));
    ASSERT_TRUE(viandante->leave(viandante.r, viandante.c));
    viandante->reset();
    ASSERT_TRUE(lista_diventa(testimone, users_info_line("testimone", testimone.r, testimone.c, '0'), 3s));
    EXPECT_TRUE(server->wait_for_log("Utente viandante Disconnesso in Data", 3s));
    EXPECT_EQ(count_of(server->log(), "in attesa di ritorno"), 0);
}

// Two logins of the owner at once: one takes the record back, the other is
// told the account is playing; never two records of one account.
TEST(Grazia, TwoReturnsAtOnceTakeItBackOnce) {
    auto server = server_con_grazia(30);
    GiocatoreDiProva viandante, testimone;
    ASSERT_TRUE(entra(server->port(), viandante, "viandante"));
    ASSERT_TRUE(entra(server->port(), testimone, "testimone"));
    viandante->reset();
    ASSERT_TRUE(wait_for_line(*server, kAttesa, 5s));
    constexpr int kVolte = 6;
    std::vector<std::unique_ptr<ProtocolClient>> conns;
    for (int i = 0; i < kVolte; ++i) conns.push_back(std::make_unique<ProtocolClient>(server->port()));
    std::vector<char> risposte(kVolte, 0);
    std::latch via(kVolte);
    std::vector<std::thread> threads;
    for (int i = 0; i < kVolte; ++i)
        threads.emplace_back([&, i] {
            via.arrive_and_wait();
            risposte[static_cast<std::size_t>(i)] = conns[static_cast<std::size_t>(i)]->login("viandante", "pw");
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::count(risposte.begin(), risposte.end(), 'y'), 1);
    EXPECT_EQ(std::count(risposte.begin(), risposte.end(), 'g'), kVolte - 1);
    const std::string lista = testimone->users_info();
    EXPECT_EQ(count_of(lista, "viandante"), 1) << lista;
    EXPECT_EQ(count_of(lista, protocol::INFO_ASSENTE), 0) << lista;
}

// A won match logs every player out, a held record too, and the hand-over
// does not wait for it: the next-match signal comes at its usual time,
// well before the grace time is over.
TEST(Grazia, AWonMatchFreesTheRecordAtOnce) {
    auto server = server_con_grazia(60);
    GiocatoreDiProva viandante, vincitore;
    ASSERT_TRUE(entra(server->port(), viandante, "viandante"));
    ASSERT_TRUE(entra(server->port(), vincitore, "vincitore"));
    const MapDump map = mappa_corrente(*server);
    ASSERT_TRUE(map.ok);
    viandante->reset();
    ASSERT_TRUE(wait_for_line(*server, kAttesa, 5s));
    std::string risposta;
    ASSERT_TRUE(segui_la_catena(vincitore, map, &risposta));
    ASSERT_EQ(risposta, "v");
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(aspetta_prossima(vincitore, 20s));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 15s);
    // The owner logs in afresh on the next map, with no clue of the last one.
    auto pos = torna(server->port(), viandante, "pw");
    ASSERT_TRUE(pos.ok);
    EXPECT_EQ(count_of(server->log(), "tornato in partita in Data"), 0);
    EXPECT_NE(viandante->users_info().find(users_info_line("viandante", pos.r, pos.c, '0')), std::string::npos);
}

// The feed tells a held record's player as away, with the seconds left.
TEST(Grazia, TheFeedTellsTheRecordAway) {
    auto server = server_con_grazia(30);
    GiocatoreDiProva viandante, testimone;
    ASSERT_TRUE(entra(server->port(), viandante, "viandante"));
    ASSERT_TRUE(entra(server->port(), testimone, "testimone"));
    viandante->reset();
    ASSERT_TRUE(wait_for_line(*server, kAttesa, 5s));
    ProtocolClient osservatore(server->port());
    ASSERT_TRUE(osservatore.send_raw("o"));
    std::string feed;
    const auto fine = std::chrono::steady_clock::now() + 5s;
    while (feed.find("fine\n") == std::string::npos && std::chrono::steady_clock::now() < fine)
        feed += osservatore.read_some(4096, 1s);
    const std::regex g_assente(" viandante\nassente ([0-9]+)\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(feed, m, g_assente)) << feed;
    EXPECT_LE(std::stoi(m[1]), 30);
    EXPECT_GE(std::stoi(m[1]), 20);
    EXPECT_EQ(count_of(feed, "assente"), 1) << feed;
}

// The dropped players one address may have held at once (the server's bound).
constexpr std::size_t MAX_TRATTENUTI_PER_INDIRIZZO_TEST = 8;

// Held records cost their address no connection, so one address could fill
// the map with them by cycling through accounts: it holds at most its share,
// and a player of another address still keeps its place.
TEST(Grazia, OneAddressHoldsAtMostItsShareOfDroppedPlayers) {
    auto server = server_con_grazia(30);
    GiocatoreDiProva testimone;
    ASSERT_TRUE(entra(server->port(), testimone, "testimone", "pw", "127.0.0.3"));
    const auto caduto = [&](GiocatoreDiProva& g, bool& trattenuto) {
        g->reset();
        // Event, not time: the users-info list either marks it away or no longer lists it.
        const auto fino = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < fino) {
            const std::string lista = testimone->users_info();
            const std::size_t da = lista.find("Giocatore : \033[0m" + g.nick + "\033[1;34m");
            if (da == std::string::npos) return trattenuto = false, true;
            if (lista.find(protocol::INFO_ASSENTE, da) < lista.find('\n', da)) return trattenuto = true, true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    };
    std::size_t tenuti = 0;
    for (std::size_t i = 0; i < MAX_TRATTENUTI_PER_INDIRIZZO_TEST + 3; ++i) {
        GiocatoreDiProva g;
        ASSERT_TRUE(entra(server->port(), g, "folla" + std::to_string(i), "pw", "127.0.0.2")) << i;
        bool trattenuto = false;
        ASSERT_TRUE(caduto(g, trattenuto)) << i;
        if (trattenuto) ++tenuti;
    }
    EXPECT_EQ(tenuti, MAX_TRATTENUTI_PER_INDIRIZZO_TEST);
    GiocatoreDiProva vicino;
    ASSERT_TRUE(entra(server->port(), vicino, "vicino", "pw", "127.0.0.4"));
    bool trattenuto = false;
    ASSERT_TRUE(caduto(vicino, trattenuto));
    EXPECT_TRUE(trattenuto) << "a player of another address keeps its place";
}
