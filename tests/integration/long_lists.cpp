// Thousands of players take the whole clue chain in one match, one after
// another, so the taken-clue list holds more than twelve thousand records
// by the end: far more frames than a connection handler's stack could
// hold if a list operation recursed. The server must go on serving, and a
// last player must still take the chain and win.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "crowd_dir.h"
#include "match_helpers.h"

using namespace testsupport;

namespace {

constexpr int kGiocatori = 3200;
constexpr int kConnessioni = 16;
// Sixteen players walk to the same four clues, so a player can find every
// way to a clue blocked for a while; it tries again this many times.
constexpr int kTentativi = 40;


// Logs the player in and takes the clues it does not hold yet. Two players
// walking towards each other in a corridor can block each other for good;
// the one that gives up leaves and logs in again elsewhere, keeping the
// clues it holds, after a pause that grows with each try so that the
// others crowding the same clue can move on.
testing::AssertionResult prendi_la_catena_con_ripresa(GiocatoreDiProva& g, const MapDump& m) {
    testing::AssertionResult esito = testing::AssertionSuccess();
    int presi = 0;
    for (int tentativo = 0; tentativo < kTentativi; ++tentativo) {
        if (tentativo > 0) std::this_thread::sleep_for(std::min(10ms * tentativo, 200ms));
        esito = accedi(g);
        if (!esito) return esito;
        g.presi = presi;
        for (int k = presi; k < 4 && esito; ++k) esito = prendi_indizio(g, m, k);
        presi = g.presi;
        if (esito || presi == 4) break;
        if (std::string(esito.message()).find("could not get from") == std::string::npos) return esito;
        if (!g->leave(g.r, g.c)) return testing::AssertionFailure() << "leave not sent";
    }
    return esito;
}

// On one connection, players primo, primo + passo, ... each log in, take
// the four clues and leave. Stops at the first failure, which it returns.
testing::AssertionResult giocatori_in_fila(int port, const MapDump& m, int primo, int passo, std::atomic<bool>& fermo,
                                           std::atomic<int>& fatti) {
    GiocatoreDiProva g;
    g.conn = std::make_unique<ProtocolClient>(port);
    g.pwd = "pw";
    for (int k = primo; k < kGiocatori && !fermo; k += passo) {
        g.nick = "p" + std::to_string(k);
        auto esito = prendi_la_catena_con_ripresa(g, m);
        if (esito && !g->leave(g.r, g.c)) esito = testing::AssertionFailure() << "leave not sent";
        if (!esito) {
            fermo = true;
            return esito << " (player " << g.nick << ")";
        }
        ++fatti;
    }
    return testing::AssertionSuccess();
}

}  // namespace

TEST(ListeLunghe, ThousandsOfPlayersTakeTheChainInOneMatch) {
    CartellaConFolla cartella(kGiocatori);
    ServerProcess server(cartella.path);
    GiocatoreDiProva primo;
    primo.conn = std::make_unique<ProtocolClient>(server.port());
    primo.nick = "p0";
    primo.pwd = "pw";
    ASSERT_TRUE(accedi(primo));
    MapDump m = mappa_corrente(server);
    ASSERT_TRUE(m.ok);
    ASSERT_TRUE(primo->leave(primo.r, primo.c));

    std::atomic<bool> fermo{false};
    std::atomic<int> fatti{0};
    std::vector<testing::AssertionResult> esiti(kConnessioni, testing::AssertionSuccess());
    std::vector<std::thread> fili;
    for (int w = 0; w < kConnessioni; ++w)
        fili.emplace_back(
            [&, w] { esiti[w] = giocatori_in_fila(server.port(), m, 1 + w, kConnessioni, fermo, fatti); });
    for (auto& f : fili) f.join();
    for (const auto& e : esiti) EXPECT_TRUE(e);
    ASSERT_TRUE(server.running()) << server.err();
    ASSERT_EQ(fatti.load(), kGiocatori - 1);

    // Still in the same match, with every record in the list: the first
    // player takes the chain once more and wins.
    ASSERT_EQ(primo->login("p0", "pw"), 'y');
    auto spawn = primo->read_pos();
    ASSERT_TRUE(spawn.ok);
    primo.r = spawn.r;
    primo.c = spawn.c;
    ASSERT_LT(primo->time_reply(), 120) << "the match clock ran out before the crowd was done";
    std::string esito;
    ASSERT_TRUE(segui_la_catena(primo, m, &esito));
    EXPECT_EQ(esito, "v");
    EXPECT_TRUE(server.running()) << server.err();
}
