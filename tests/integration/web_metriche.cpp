// The server's figures for Prometheus: the opt-in metrics port over real
// sockets (what it answers, what it refuses, that a silent visitor there
// never holds up the game), counters moving with a real match, and
// tesoro-web's /metrics labelling them with the world's name. The text is
// checked by promtool when it is installed.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "feed_helpers.h"
#include "protocol_client.h"
#include "recordings_helpers.h"
#include "server_process.h"
#include "sessione.h"
#include "web_process.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ServerOptions;
using testsupport::ServerProcess;

int porta_libera() { return testsupport::free_port(); }

// A server with its metrics port open, on a port found free just before
// (another, a few times, when another test took it meanwhile).
struct ConMetriche {
    int porta_metriche = 0;
    std::unique_ptr<ServerProcess> server;
    ConMetriche() {
        for (int prova = 0;; ++prova) {
            porta_metriche = porta_libera();
            ServerOptions o;
            o.env = {"TESORO_METRICHE=" + std::to_string(porta_metriche)};
            try {
                server = std::make_unique<ServerProcess>(o);
                return;
            } catch (const std::exception& e) {
                if (prova >= 5 || std::string(e.what()).find("metriche") == std::string::npos) throw;
            }
        }
    }
    testsupport::HttpAnswer get(const std::string& percorso = "/metrics") const {
        return testsupport::http(porta_metriche, "GET", percorso);
    }
};

// The value of the first sample line that starts with serie (name and
// labels as written), or -1.
double valore(const std::string& testo, const std::string& serie) {
    std::size_t i = 0;
    while ((i = testo.find(serie + " ", i)) != std::string::npos) {
        if (i == 0 || testo[i - 1] == '\n') return std::atof(testo.c_str() + i + serie.size() + 1);
        ++i;
    }
    return -1;
}

// promtool's verdict on the text: "" when it passes or promtool is missing
// (then *manca is set), else what it said.
std::string promtool(const std::string& testo, bool* manca = nullptr) {
    if (std::system("command -v promtool >/dev/null 2>&1") != 0) {
        if (manca != nullptr) *manca = true;
        return "";
    }
    const std::string dir = testsupport::make_temp_dir();
    const std::string file = dir + "/m.txt";
    FILE* f = fopen(file.c_str(), "w");
    fwrite(testo.data(), 1, testo.size(), f);
    fclose(f);
    const std::string cmd = "promtool check metrics < " + file + " > " + dir + "/esito 2>&1";
    const int rc = std::system(cmd.c_str());
    std::string esito = testsupport::read_file(dir + "/esito");
    std::system(("rm -rf " + dir).c_str());
    return rc == 0 ? "" : "promtool: " + esito;
}

bot::Bilancio una_partita(int porta, const std::string& nick) {
    bot::Impostazioni imp;
    imp.porta = porta;
    imp.nick = nick;
    imp.password = "pw";
    imp.pausa_min = imp.pausa_max = bot::Millis(0);
    imp.partite_max = 1;
    imp.limite_risposta = 130s;
    return bot::gioca(imp);
}

// Polls url until pred holds on the body, or the deadline.
template <typename F>
std::string aspetta_corpo(int porta, F pred, std::chrono::milliseconds deadline = 15s) {
    const auto fine = std::chrono::steady_clock::now() + deadline;
    std::string corpo;
    while (std::chrono::steady_clock::now() < fine) {
        corpo = testsupport::http(porta, "GET", "/metrics").body;
        if (pred(corpo)) return corpo;
        std::this_thread::sleep_for(100ms);
    }
    return corpo;
}

}  // namespace

// A value that is not a port stops the server before it opens its files,
// saying why.
TEST(Metriche, AVariableThatIsNotAPortStopsTheServerAtOnce) {
    for (const char* v : {"abc", "0", "70000", "-1", "5000 ", "+1"}) {
        const std::string dir = testsupport::make_temp_dir();
        setenv("TESORO_METRICHE", v, 1);
        std::string err;
        const int rc = testsupport::run_server_once({"5999"}, dir, 10s, nullptr, &err);
        unsetenv("TESORO_METRICHE");
        EXPECT_EQ(rc, 1) << v;
        EXPECT_NE(err.find("TESORO_METRICHE"), std::string::npos) << v;
        EXPECT_EQ(testsupport::read_file(dir + "/log.txt").find("The server is up"), std::string::npos) << v;
        std::system(("rm -rf " + dir).c_str());
    }
}

// GET and HEAD of /metrics only; the text passes promtool and has every family.
TEST(Metriche, AnswersGetOfMetricsInTheTextFormat) {
    ConMetriche m;
    testsupport::HttpAnswer r = m.get();
    ASSERT_EQ(r.status, 200);
    EXPECT_NE(r.header("content-type").find("version=0.0.4"), std::string::npos);
    EXPECT_EQ(promtool(r.body), "");
    for (const char* serie :
         {"tesoro_giocatori", "tesoro_osservatori", "tesoro_connessioni", "tesoro_connessioni_total",
          "tesoro_partite_iniziate_total", "tesoro_partite_vinte_total{modo=\"tesoro\"}",
          "tesoro_partite_vinte_total{modo=\"tempo\"}", "tesoro_mosse_total", "tesoro_rifiuti_total{motivo=\"freno\"}",
          "tesoro_rifiuti_total{motivo=\"coda_hash\"}", "tesoro_rifiuti_total{motivo=\"porta\"}",
          "tesoro_rifiuti_total{motivo=\"osservatori\"}", "tesoro_rifiuti_total{motivo=\"partite\"}",
          "tesoro_hash_coda", "tesoro_hash_attesa_secondi_count", "tesoro_descrittori"})
        EXPECT_GE(valore(r.body, serie), 0) << serie;
    EXPECT_GT(valore(r.body, "tesoro_descrittori"), 3);

    struct Caso {
        std::string richiesta;
        int stato;
        bool corpo;
    } casi[] = {
        {"HEAD /metrics HTTP/1.1\r\nHost: x\r\n\r\n", 200, false},
        {"GET /metrics?x=1 HTTP/1.0\r\n\r\n", 200, true},
        {"GET / HTTP/1.1\r\n\r\n", 404, true},
        {"GET /metricsx HTTP/1.1\r\n\r\n", 404, true},
        {"POST /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 405, true},
        {"\x01\x02\x03\r\n\r\n", 405, true},
    };
    for (const Caso& c : casi) {
        testsupport::HttpAnswer a = testsupport::parse_http(testsupport::http_raw(m.porta_metriche, c.richiesta));
        EXPECT_EQ(a.status, c.stato) << c.richiesta;
        EXPECT_EQ(!a.body.empty(), c.corpo) << c.richiesta;
    }
    // A head that never ends, or is larger than the bound, gets no answer, and
    // the next visitor is served.
    EXPECT_EQ(testsupport::http_raw(m.porta_metriche, std::string(5000, 'G'), 5s), "");
    EXPECT_EQ(m.get().status, 200);
}

// A crowd of visitors that send nothing, or half a head, at the metrics port
// never holds up the game, and a scrape among them is answered at once: the
// port serves its visitors side by side, each within its deadline, and a
// newcomer past the bound closes the oldest.
TEST(Metriche, SilentVisitorsHoldUpNeitherTheGameNorAScrape) {
    ConMetriche m;
    std::vector<std::unique_ptr<testsupport::ProtocolClient>> muti;
    for (int i = 0; i < 60; ++i) {
        muti.push_back(std::make_unique<testsupport::ProtocolClient>(m.porta_metriche));
        if (i % 2 == 0) muti.back()->send_raw("GET /metr");
    }
    testsupport::ProtocolClient giocatore(m.server->port());
    ASSERT_EQ(giocatore.registra("attento", "pw"), 'y');
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(testsupport::http(m.porta_metriche, "GET", "/metrics", 15s).status, 200);
    // One at a time, the crowd would hold a scrape for two seconds per visitor.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    EXPECT_TRUE(m.server->running());
}

// A whole match moves the counters: a match started and won, moves, players
// back to none after the winner's hand-over; a watcher over the bound of one
// address is counted as a refusal.
TEST(Metriche, CountersFollowARealMatchAndRefusedWatchers) {
    ConMetriche m;
    bot::Bilancio b = una_partita(m.server->port(), "contato");
    ASSERT_EQ(b.errore, "");
    ASSERT_EQ(b.vittorie, 1);
    const std::string t = m.get().body;
    EXPECT_GE(valore(t, "tesoro_partite_iniziate_total"), 1);
    EXPECT_EQ(valore(t, "tesoro_partite_vinte_total{modo=\"tesoro\"}") +
                  valore(t, "tesoro_partite_vinte_total{modo=\"tempo\"}"),
              1);
    EXPECT_GE(valore(t, "tesoro_mosse_total"), static_cast<double>(b.mosse));
    EXPECT_GE(valore(t, "tesoro_connessioni_total"), 1);
    EXPECT_GE(valore(t, "tesoro_hash_attesa_secondi_count"), 1);

    std::vector<std::unique_ptr<testsupport::OsservatoreDiProva>> guardoni;
    for (int i = 0; i < 5; ++i) {
        guardoni.push_back(std::make_unique<testsupport::OsservatoreDiProva>(m.server->port(), "127.0.0.2"));
        guardoni.back()->frame(5s);
    }
    const std::string dopo = aspetta_corpo(m.porta_metriche, [](const std::string& c) {
        return valore(c, "tesoro_rifiuti_total{motivo=\"osservatori\"}") == 1;
    });
    EXPECT_EQ(valore(dopo, "tesoro_rifiuti_total{motivo=\"osservatori\"}"), 1);
    EXPECT_EQ(valore(dopo, "tesoro_osservatori"), 4);
    EXPECT_EQ(promtool(dopo), "");

    // A request for a recording over its address's bound is a refusal too.
    std::filesystem::create_directory(m.server->dir() + "/partite");
    const std::string id = "20260101-000000-000001";
    {
        std::ofstream f(m.server->dir() + "/partite/" + id + ".partita", std::ios::binary);
        const std::string blocco(1024 * 1024, 'x');
        for (int i = 0; i < 24; ++i) f << blocco;
    }
    const std::string chiesta = std::string(1, protocol::RIVEDI_PARTITA) + id;
    testsupport::Richiedente uno(m.server->port(), "127.0.0.3", chiesta, 4096);
    testsupport::Richiedente due(m.server->port(), "127.0.0.3", chiesta, 4096);
    ASSERT_FALSE(uno.righe(2).empty());
    ASSERT_FALSE(due.righe(2).empty());
    testsupport::Richiedente terzo(m.server->port(), "127.0.0.3", chiesta);
    EXPECT_EQ(terzo.tutto(10s), protocol::risposta_rifiuto(protocol::RIFIUTO_TROPPE_INDIRIZZO));
    const std::string partite = aspetta_corpo(m.porta_metriche, [](const std::string& c) {
        return valore(c, "tesoro_rifiuti_total{motivo=\"partite\"}") == 1;
    });
    EXPECT_EQ(valore(partite, "tesoro_rifiuti_total{motivo=\"partite\"}"), 1);
    EXPECT_EQ(promtool(partite), "");
}

// tesoro-web labels every series of the world it watches; when the world
// goes away it says so and keeps answering.
TEST(Metriche, TesoroWebLabelsEverySeriesWithTheWorld) {
    ConMetriche m;
    testsupport::WebProcess web(m.server->port(), {"--metriche-porta", std::to_string(m.porta_metriche)});
    ASSERT_EQ(una_partita(m.server->port(), "etichettato").vittorie, 1);
    const std::string t = aspetta_corpo(web.port(), [](const std::string& c) {
        return valore(c, "tesoro_partite_iniziate_total{mondo=\"predefinito\"}") >= 1;
    });
    EXPECT_EQ(promtool(t), "");
    EXPECT_EQ(valore(t, "tesoro_su{mondo=\"predefinito\"}"), 1);
    EXPECT_EQ(valore(t, "tesoro_metriche_su{mondo=\"predefinito\"}"), 1);
    EXPECT_GE(valore(t, "tesoro_giocatori{mondo=\"predefinito\"}"), 0);
    EXPECT_GT(valore(t, "tesoro_mosse_total{mondo=\"predefinito\"}"), 0);
    EXPECT_GE(valore(t, "tesoro_partite_vinte_total{mondo=\"predefinito\",modo=\"tesoro\"}"), 0);
    // Every sample carries the label.
    std::size_t inizio = 0;
    while (inizio < t.size()) {
        std::size_t fine = t.find('\n', inizio);
        std::string riga = t.substr(inizio, fine - inizio);
        if (!riga.empty() && riga[0] != '#') {
            EXPECT_NE(riga.find("{mondo=\"predefinito\""), std::string::npos) << riga;
        }
        inizio = fine == std::string::npos ? t.size() : fine + 1;
    }

    ASSERT_EQ(m.server->signal_and_wait(SIGKILL, 10s), 128 + SIGKILL);
    const std::string giu = aspetta_corpo(web.port(), [](const std::string& c) {
        return valore(c, "tesoro_su{mondo=\"predefinito\"}") == 0 &&
               valore(c, "tesoro_metriche_su{mondo=\"predefinito\"}") == 0;
    });
    EXPECT_EQ(valore(giu, "tesoro_su{mondo=\"predefinito\"}"), 0);
    EXPECT_EQ(valore(giu, "tesoro_metriche_su{mondo=\"predefinito\"}"), 0);
    EXPECT_EQ(promtool(giu), "");
}

// Without a metrics port, tesoro-web's /metrics still tells whether the feed answers.
TEST(Metriche, TesoroWebWithoutAMetricsPortTellsOnlyTheFeed) {
    ServerProcess server;
    testsupport::WebProcess web(server.port());
    const std::string t = aspetta_corpo(
        web.port(), [](const std::string& c) { return valore(c, "tesoro_su{mondo=\"predefinito\"}") == 1; });
    EXPECT_EQ(valore(t, "tesoro_su{mondo=\"predefinito\"}"), 1);
    EXPECT_EQ(t.find("tesoro_metriche_su{"), std::string::npos);
    EXPECT_EQ(t.find("tesoro_mosse_total"), std::string::npos);
    EXPECT_EQ(promtool(t), "");
}

namespace {

// A server on a free port whose metrics are on the game port plus scarto.
std::unique_ptr<ServerProcess> con_metriche_a_scarto(int scarto) {
    for (int prova = 0;; ++prova) {
        const int porta = porta_libera();
        if (porta + scarto > 65535) continue;
        ServerOptions o;
        o.port_arg = std::to_string(porta);
        o.port = porta;
        o.env = {"TESORO_METRICHE=" + std::to_string(porta + scarto)};
        try {
            return std::make_unique<ServerProcess>(o);
        } catch (const std::exception&) {
            if (prova >= 5) throw;
        }
    }
}

}  // namespace

// With a world list, /metrics at the root carries every world under its own
// name; a world that is down says so and costs the others nothing.
TEST(Metriche, TesoroWebWithAListLabelsEachWorldApart) {
    constexpr int SCARTO = 1;
    std::unique_ptr<ServerProcess> vivo = con_metriche_a_scarto(SCARTO);
    const int spento = porta_libera();
    const std::string dir = testsupport::make_temp_dir();
    const std::string elenco = dir + "/mondi";
    FILE* f = fopen(elenco.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "vivo 127.0.0.1 %d\nspento 127.0.0.1 %d\n", vivo->port(), spento);
    fclose(f);
    auto web = testsupport::WebProcess::with_args(
        {"--mondi", elenco, "--metriche-porta", "+" + std::to_string(SCARTO)});
    ASSERT_EQ(una_partita(vivo->port(), "elencato").vittorie, 1);
    const std::string t = aspetta_corpo(web->port(), [](const std::string& c) {
        return valore(c, "tesoro_partite_iniziate_total{mondo=\"vivo\"}") >= 1 &&
               valore(c, "tesoro_su{mondo=\"vivo\"}") == 1;
    });
    EXPECT_EQ(promtool(t), "");
    EXPECT_EQ(valore(t, "tesoro_su{mondo=\"vivo\"}"), 1);
    EXPECT_EQ(valore(t, "tesoro_metriche_su{mondo=\"vivo\"}"), 1);
    EXPECT_GT(valore(t, "tesoro_mosse_total{mondo=\"vivo\"}"), 0);
    EXPECT_EQ(valore(t, "tesoro_su{mondo=\"spento\"}"), 0);
    EXPECT_EQ(valore(t, "tesoro_metriche_su{mondo=\"spento\"}"), 0);
    EXPECT_EQ(t.find("tesoro_mosse_total{mondo=\"spento\"}"), std::string::npos);
    // A world's own path has no /metrics of its own.
    EXPECT_EQ(testsupport::http(web->port(), "GET", "/mondo/vivo/metrics").status, 404);
    std::system(("rm -rf " + dir).c_str());
}
