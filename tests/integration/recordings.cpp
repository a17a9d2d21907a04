// Every match is recorded in partite/: the map as it was made, each player's
// spawn, moves and leaving, and the outcome. A recording played back gives
// the match the log tells; the host's bounds keep the folder small.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "match_helpers.h"
#include "registrazione.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> registrazioni(const std::string& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir + "/partite", ec))
        if (e.path().extension() == ".partita") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Waits until the newest recording of the directory is whole, and reads it.
std::optional<protocol::PartitaRegistrata> registrazione_intera(const std::string& dir,
                                                                std::chrono::milliseconds deadline) {
    const auto fine = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < fine) {
        auto tutte = registrazioni(dir);
        if (!tutte.empty()) {
            std::string errore;
            auto p = protocol::leggi_registrazione(read_file(tutte.back().string()), errore);
            if (p && p->intera) return p;
        }
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

char cella_del_registro(char server) {
    switch (server) {
        case ' ': return protocol::FEED_LIBERA;
        default: return server;
    }
}

struct Pedina {
    int r = -1, c = -1, indizi = 0;
    bool in_campo = false;
};

}  // namespace

// A match with a winner and a player who leaves: the recording's map is the
// logged map, each player's moves go one cell at a time over cells it may
// stand on, its last position and clues are those the game answered, and
// its outcome is the logged victory.
TEST(Partite, TheReplayOfAMatchIsTheMatchTheLogTells) {
    ServerProcess server;
    GiocatoreDiProva vincitore, viandante;
    ASSERT_TRUE(entra(server.port(), vincitore, "vincitore"));
    ASSERT_TRUE(entra(server.port(), viandante, "viandante"));
    const MapDump map = mappa_corrente(server);
    ASSERT_TRUE(map.ok);
    ASSERT_TRUE(prendi_indizio(viandante, map, 0));
    ASSERT_TRUE(viandante->leave(viandante.r, viandante.c));
    // The leave has no answer: its log line says it was done, before the win.
    ASSERT_TRUE(server.wait_for_log("Utente viandante Disconnesso in Data", 5s));
    std::string risposta;
    ASSERT_TRUE(segui_la_catena(vincitore, map, &risposta));
    ASSERT_EQ(risposta, "v");
    ASSERT_TRUE(server.wait_for_log("L'utente vincitore ha vinto la partita!", 5s));

    auto p = registrazione_intera(server.dir(), 10s);
    ASSERT_TRUE(p.has_value()) << "no whole recording in " << server.dir();
    EXPECT_EQ(p->partita, 1);
    ASSERT_EQ(p->mappa.size(), static_cast<std::size_t>(protocol::RIGHE));
    for (int r = 0; r < protocol::RIGHE; ++r)
        for (int c = 0; c < protocol::COLONNE; ++c)
            EXPECT_EQ(p->mappa[r][c], cella_del_registro(map.cells[r][c])) << r << "," << c;

    std::map<std::string, Pedina> pedine;
    std::map<std::string, int> mosse;
    for (const auto& e : p->eventi) {
        SCOPED_TRACE(e.nick + " at " + std::to_string(e.ms) + " ms");
        Pedina& q = pedine[e.nick];
        if (e.atto == protocol::Atto::Entra) {
            EXPECT_FALSE(q.in_campo);
            EXPECT_EQ(p->mappa[e.riga][e.colonna], protocol::FEED_LIBERA) << "spawned on a free cell";
        } else {
            ASSERT_TRUE(q.in_campo) << "an event before its spawn";
            EXPECT_LE(std::abs(e.riga - q.r) + std::abs(e.colonna - q.c), 1) << "one cell at a time";
            EXPECT_GE(e.indizi, q.indizi) << "clues are never lost";
            EXPECT_NE(p->mappa[e.riga][e.colonna], protocol::FEED_OSTACOLO);
        }
        if (e.atto == protocol::Atto::Mossa) ++mosse[e.nick];
        q = {e.riga, e.colonna, e.indizi, e.atto != protocol::Atto::Esce};
    }
    ASSERT_EQ(pedine.count("vincitore"), 1u);
    ASSERT_EQ(pedine.count("viandante"), 1u);
    EXPECT_EQ(pedine["vincitore"].r, vincitore.r);
    EXPECT_EQ(pedine["vincitore"].c, vincitore.c);
    EXPECT_EQ(pedine["vincitore"].indizi, 4);
    EXPECT_FALSE(pedine["viandante"].in_campo) << "it left";
    EXPECT_EQ(pedine["viandante"].indizi, 1);
    EXPECT_EQ(pedine["viandante"].r, viandante.r);
    EXPECT_EQ(pedine["viandante"].c, viandante.c);
    EXPECT_GT(mosse["vincitore"], 4);
    ASSERT_TRUE(p->esito.has_value());
    EXPECT_EQ(p->esito->modo, protocol::Modo::Tesoro);
    EXPECT_EQ(p->esito->vincitore, "vincitore");
    EXPECT_EQ(p->esito->indizi, 4);
    EXPECT_EQ(p->persi, 0);
}

// The host's bounds: the oldest recordings go to make room, files that are
// no recording are left alone, and a folder that cannot be written stops
// no match.
TEST(Partite, TheBoundsOnDiskKeepTheNewestAndTouchNothingElse) {
    struct Caso {
        const char* come;
        const char* partite;
        const char* megabyte;
        int vecchie;
        long long byte_ciascuna;
        std::size_t restano;  // recordings after the first map, the new one counted
    };
    const Caso casi[] = {
        {"at most three", "3", "200", 5, 100, 3},
        {"at most one megabyte", "100", "1", 3, 600 * 1024, 2},
        {"none at all", "0", "200", 2, 100, 2},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.come);
        const std::string dir = make_temp_dir();
        fs::create_directory(dir + "/partite");
        for (int i = 0; i < caso.vecchie; ++i) {
            std::ofstream f(dir + "/partite/1999010" + std::to_string(i) + "-000000-000001.partita");
            f << std::string(static_cast<std::size_t>(caso.byte_ciascuna), 'x');
        }
        std::ofstream(dir + "/partite/note.txt") << "del gestore";
        setenv("TESORO_PARTITE", caso.partite, 1);
        setenv("TESORO_PARTITE_MB", caso.megabyte, 1);
        {
            ServerProcess server(dir);
            unsetenv("TESORO_PARTITE");
            unsetenv("TESORO_PARTITE_MB");
            GiocatoreDiProva g;
            ASSERT_TRUE(entra(server.port(), g, "primo"));
            ASSERT_TRUE(mappa_corrente(server).ok);
            ASSERT_TRUE(g->leave(g.r, g.c));
            ASSERT_TRUE(server.wait_for_log("Utente primo Disconnesso", 5s));
            std::this_thread::sleep_for(300ms);
            const auto tutte = registrazioni(dir);
            EXPECT_EQ(tutte.size(), caso.restano);
            if (!tutte.empty() && std::string(caso.partite) != "0") {
                EXPECT_EQ(tutte.back().filename().string().substr(0, 2), "20") << "the new one is kept";
            }
            EXPECT_TRUE(fs::exists(dir + "/partite/note.txt"));
        }
        fs::remove_all(dir);
    }

    // partite/ is a plain file: nothing can be recorded, the match goes on.
    ServerProcess server;
    std::ofstream(server.dir() + "/partite") << "non una cartella";
    GiocatoreDiProva g;
    ASSERT_TRUE(entra(server.port(), g, "ostinato"));
    const MapDump map = mappa_corrente(server);
    ASSERT_TRUE(map.ok);
    ASSERT_TRUE(prendi_indizio(g, map, 0));
    EXPECT_TRUE(server.running());
}

// After a few quiet seconds the writer rests and lets its file go; the
// next move of the same match goes on at the end of the same recording,
// which, read while the match runs, is cut short but whole up to it.
TEST(Partite, MovesAfterAQuietSpellGoOnTheSameRecording) {
    ServerProcess server;
    GiocatoreDiProva g;
    ASSERT_TRUE(entra(server.port(), g, "paziente"));
    const MapDump map = mappa_corrente(server);
    ASSERT_TRUE(map.ok);
    // A free cell next to the spawn: stepping there and back are two moves.
    char andata = 0;
    for (char k : kTasti) {
        auto [r, c] = bersaglio(k, g.r, g.c);
        if (nella_mappa(r, c) && map.cells[r][c] == ' ') andata = k;
    }
    if (andata == 0) GTEST_SKIP() << "the spawn is walled in on this map";
    const char ritorno = andata == protocol::SU       ? protocol::GIU
                         : andata == protocol::GIU    ? protocol::SU
                         : andata == protocol::DESTRA ? protocol::SINISTRA
                                                      : protocol::DESTRA;
    auto passo = [&](char k) {
        auto [r, c] = bersaglio(k, g.r, g.c);
        const Answer a = decode_answer(g->move(k, g.r, g.c));
        ASSERT_EQ(a.kind, Answer::Position);
        ASSERT_EQ(a.r, r);
        ASSERT_EQ(a.c, c);
        g.r = r;
        g.c = c;
    };
    // The moves of paziente in the one recording of the folder, once it holds n.
    auto mosse_registrate = [&](std::size_t n) -> std::vector<protocol::EventoRegistrato> {
        std::vector<protocol::EventoRegistrato> mosse;
        const auto fine = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < fine && mosse.size() < n) {
            mosse.clear();
            const auto tutte = registrazioni(server.dir());
            std::string errore;
            auto p = tutte.size() == 1 ? protocol::leggi_registrazione(read_file(tutte[0].string()), errore)
                                       : std::nullopt;
            if (p)
                for (const auto& e : p->eventi)
                    if (e.atto == protocol::Atto::Mossa) mosse.push_back(e);
            if (mosse.size() < n) std::this_thread::sleep_for(50ms);
        }
        return mosse;
    };

    passo(andata);
    ASSERT_EQ(mosse_registrate(1).size(), 1u);
    std::this_thread::sleep_for(3500ms);  // longer than the writer's rest
    const int r = g.r, c = g.c;
    passo(ritorno);
    const auto mosse = mosse_registrate(2);
    ASSERT_EQ(mosse.size(), 2u) << "the second move is not in the match's recording";
    EXPECT_EQ(mosse[0].riga, r);
    EXPECT_EQ(mosse[0].colonna, c);
    EXPECT_EQ(mosse[1].riga, g.r);
    EXPECT_EQ(mosse[1].colonna, g.c);
    EXPECT_GE(mosse[1].ms - mosse[0].ms, 3000);
    EXPECT_EQ(registrazioni(server.dir()).size(), 1u);
}
