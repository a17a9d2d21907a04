// Logins that cannot be spawned at once: during the pause after a match has
// ended, and on a map whose every free cell is taken. They wait outside the
// game, so the hand-over never waits for them, and each is spawned on a
// free cell of the map it then plays on.
#include <filesystem>
#include <fstream>

#include "crowd_dir.h"
#include "robustness_common.h"

using namespace testsupport;

namespace {


GiocatoreDiProva connesso(int port, const std::string& nick) {
    GiocatoreDiProva g;
    g.conn = std::make_unique<ProtocolClient>(port);
    g.nick = nick;
    g.pwd = "pw";
    return g;
}

// Free cells where a player can be spawned (rows and columns 0 to 18).
int celle_di_spawn_libere(const MapDump& m) {
    int n = 0;
    for (int r = 0; r < 19; ++r)
        for (int c = 0; c < 19; ++c) n += m.cells[r][c] == ' ';
    return n;
}

}  // namespace

TEST(IngressoInPausa, LoginAfterTheEndIsSpawnedOnTheNextMap) {
    CartellaConFolla cartella(2);
    ServerProcess server(cartella.path);
    GiocatoreDiProva vincitore = connesso(server.port(), "p0");
    ASSERT_TRUE(accedi(vincitore));
    MapDump m = mappa_corrente(server);
    ASSERT_TRUE(m.ok);
    std::string esito;
    ASSERT_TRUE(segui_la_catena(vincitore, m, &esito));
    ASSERT_EQ(esito, "v");

    // The login is answered at once, but nobody is spawned on a finished map.
    GiocatoreDiProva tardo = connesso(server.port(), "p1");
    ASSERT_EQ(tardo->login("p1", "pw"), 'y');
    EXPECT_TRUE(tardo->silent_for(2s)) << "spawned on the finished map";

    // The hand-over does not wait for it, and it is spawned on the new map.
    EXPECT_TRUE(aspetta_prossima(vincitore, 8s));
    auto spawn = tardo->read_pos();
    ASSERT_TRUE(spawn.ok);
    ASSERT_EQ(spawn.code, 'O');
    MapDump nuova = mappa_corrente(server, 2);
    ASSERT_TRUE(nuova.ok);
    EXPECT_EQ(nuova.cells[spawn.r][spawn.c], ' ');
    tardo.r = spawn.r;
    tardo.c = spawn.c;

    // It plays on that map: the winner logs in again and sees it there.
    ASSERT_TRUE(accedi(vincitore));
    EXPECT_NE(vincitore.r * 20 + vincitore.c, tardo.r * 20 + tardo.c);
    EXPECT_TRUE(lista_diventa(vincitore, users_info_line("p0", vincitore.r, vincitore.c, '0') +
                                             users_info_line("p1", tardo.r, tardo.c, '0')));
    auto passo = decode_answer(tardo->move('d', tardo.r, tardo.c));
    EXPECT_EQ(passo.kind, Answer::Position);
}

TEST(IngressoMappaPiena, WaitsOutsideTheGameForAFreeCell) {
    CartellaConFolla cartella(420);
    ServerProcess server(cartella.path);
    GiocatoreDiProva vincitore = connesso(server.port(), "p0");
    ASSERT_TRUE(accedi(vincitore));
    MapDump m = mappa_corrente(server);
    ASSERT_TRUE(m.ok);

    // The winner-to-be takes the whole chain and stands by the treasure, so
    // that it can win without moving once the map is full.
    ASSERT_TRUE(prendi_la_catena(vincitore, m));
    char verso_tesoro = 0;
    ASSERT_TRUE(cammina_vicino(vincitore, m, m.tesoro_r, m.tesoro_c, &verso_tesoro));

    int libere = celle_di_spawn_libere(m);
    if (vincitore.r < 19 && vincitore.c < 19) --libere;
    std::vector<GiocatoreDiProva> folla;
    for (int k = 0; k < libere; ++k) {
        folla.push_back(connesso(server.port(), "p" + std::to_string(k + 1)));
        ASSERT_TRUE(accedi(folla.back())) << "player " << k + 1 << " of " << libere;
    }

    // The map is full: a login is answered and waits for a cell.
    int prossimo = libere + 1;
    GiocatoreDiProva primo = connesso(server.port(), "p" + std::to_string(prossimo++));
    ASSERT_EQ(primo->login(primo.nick, "pw"), 'y');
    EXPECT_TRUE(primo->silent_for(1s)) << "spawned on a full map";

    // A player leaves: the waiting login takes its cell on this map.
    GiocatoreDiProva& via = folla.back();
    ASSERT_TRUE(via->leave(via.r, via.c));
    auto spawn = primo->read_pos();
    ASSERT_TRUE(spawn.ok);
    EXPECT_EQ(spawn.r * 20 + spawn.c, via.r * 20 + via.c);
    primo.r = spawn.r;
    primo.c = spawn.c;
    folla.pop_back();
    folla.push_back(std::move(primo));

    // Full again; another login waits, and the match ends meanwhile.
    GiocatoreDiProva secondo = connesso(server.port(), "p" + std::to_string(prossimo++));
    ASSERT_EQ(secondo->login(secondo.nick, "pw"), 'y');
    EXPECT_TRUE(secondo->silent_for(1s)) << "spawned on a full map";
    ASSERT_EQ(vincitore->move(verso_tesoro, vincitore.r, vincitore.c), "v");
    for (GiocatoreDiProva& g : folla) EXPECT_EQ(g->move('w', g.r, g.c), "f") << g.nick;

    // The hand-over does not wait for the login that was never spawned,
    // which is then spawned on a free cell of the next map.
    EXPECT_TRUE(aspetta_prossima(vincitore, 10s));
    auto dopo = secondo->read_pos();
    ASSERT_TRUE(dopo.ok);
    EXPECT_EQ(dopo.code, 'O');
    MapDump nuova = mappa_corrente(server, 2);
    ASSERT_TRUE(nuova.ok);
    EXPECT_EQ(nuova.cells[dopo.r][dopo.c], ' ');
    EXPECT_EQ(decode_answer(secondo->move('d', dopo.r, dopo.c)).kind, Answer::Position);
}

// Logins that wait for the next map and then vanish, by a reset or a plain
// close, leave no thread, descriptor, record or cell behind; those that
// stay are spawned on the next map.
TEST(IngressoInPausa, LoginsThatVanishWhileWaitingLeaveNothingBehind) {
    CartellaConFolla cartella(9);
    ServerProcess server(cartella.path);
    GiocatoreDiProva vincitore = connesso(server.port(), "p0");
    ASSERT_TRUE(accedi(vincitore));
    const Risorse base = risorse_di(server.pid());
    MapDump m = mappa_corrente(server);
    ASSERT_TRUE(m.ok);
    std::string esito;
    ASSERT_TRUE(segui_la_catena(vincitore, m, &esito));
    ASSERT_EQ(esito, "v");

    std::vector<GiocatoreDiProva> attesa;
    for (int k = 1; k <= 8; ++k) {
        attesa.push_back(connesso(server.port(), "p" + std::to_string(k)));
        ASSERT_EQ(attesa.back()->login(attesa.back().nick, "pw"), 'y');
    }
    // A second login under a waiting nickname is refused as already in.
    ProtocolClient doppio(server.port());
    EXPECT_EQ(doppio.login("p1", "pw"), 'g');
    for (int k = 4; k < 8; ++k) {
        if (k % 2 == 0) attesa[k]->reset();
        else attesa[k].conn.reset();
    }
    attesa.resize(4);

    ASSERT_TRUE(aspetta_prossima(vincitore, 8s));
    for (GiocatoreDiProva& g : attesa) {
        auto spawn = g->read_pos();
        ASSERT_TRUE(spawn.ok) << g.nick;
        g.r = spawn.r;
        g.c = spawn.c;
    }
    ASSERT_TRUE(accedi(vincitore));
    std::string atteso = users_info_line("p0", vincitore.r, vincitore.c, '0');
    for (int k = 3; k >= 0; --k) atteso += users_info_line(attesa[k].nick, attesa[k].r, attesa[k].c, '0');
    EXPECT_TRUE(lista_diventa(vincitore, atteso));

    // The nicknames that vanished log in again; then everyone leaves.
    for (int k = 5; k <= 8; ++k) {
        GiocatoreDiProva g = connesso(server.port(), "p" + std::to_string(k));
        ASSERT_TRUE(accedi(g)) << g.nick;
        ASSERT_TRUE(g->leave(g.r, g.c));
    }
    for (GiocatoreDiProva& g : attesa) ASSERT_TRUE(g->leave(g.r, g.c));
    attesa.clear();
    EXPECT_TRUE(lista_diventa(vincitore, users_info_line("p0", vincitore.r, vincitore.c, '0')));
    doppio.reset();
    EXPECT_TRUE(torna_a(server, base));
}
