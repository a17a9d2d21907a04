// tesoro-web --mondi against real servers: the index of every world live, a
// world that is down shown as down without stopping the others, one that
// restarts coming back, each world's pages under /mondo/<name>/, one feed
// connection per world whatever the visitors, and the command lines refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "protocol_client.h"
#include "scripted_server.h"
#include "server_process.h"
#include "entro.h"
#include "web_process.h"

using namespace std::chrono_literals;
using testsupport::entro;
using testsupport::http;
using testsupport::ProtocolClient;
using testsupport::ServerProcess;
using testsupport::WebProcess;

namespace {

// Runs tesoro-web as a child process over real game servers and checks it from outside, by HTTP. A
// fixture writes the list of worlds, starts the web process on it and waits until both live worlds
// are reachable, so the tests built on it begin from a settled index. Changes that reach the index
// later, such as a login or a server's death, are polled for with entro, while answers already
// settled are read once. World state is checked by cutting one world's object out of the index
// JSON and searching that text. The last test needs no servers, since it expects startup to fail.
bool contiene(const std::string& testo, const std::string& pezzo) { return testo.find(pezzo) != std::string::npos; }

// The JSON object of one world in the index's /stato.json, or "".
std::string mondo_in(const std::string& json, const std::string& nome) {
    // The closing quote after the name makes the match exact: asking for "alfa" can't hit a world
    // called "alfa2".
    auto at = json.find("{\"nome\":\"" + nome + "\"");
    if (at == std::string::npos) return "";
    // The cut ends at the first closing brace, so it relies on a world's object holding no nested
    // object and no brace inside a string.
    return json.substr(at, json.find('}', at) - at + 1);
}

// Three worlds: alfa and gamma real servers, beta a port where nothing
// listens; the list also holds a bad line, reported and skipped.
struct TreMondi : ::testing::Test {
    std::string dir = testsupport::make_temp_dir();
    std::unique_ptr<ServerProcess> alfa = std::make_unique<ServerProcess>();
    std::unique_ptr<ServerProcess> gamma = std::make_unique<ServerProcess>();
    int beta = testsupport::closed_port();
    // Declared last, so destroyed first: the web process goes away while the servers it follows
    // still exist.
    std::unique_ptr<WebProcess> web;

    void SetUp() override {
        std::ofstream(dir + "/mondi") << "# prova\nalfa 127.0.0.1 " << alfa->port() << "\nbeta 127.0.0.1 " << beta
                                      << "\nNON VALIDA\ngamma localhost " << gamma->port() << "\n";
        // Each world's history where the pattern puts it.
        for (const auto& [nome, s] : {std::pair{"alfa", alfa.get()}, std::pair{"gamma", gamma.get()}}) {
            // Only the two real servers get a directory; beta's log path leads nowhere, which the
            // history test relies on.
            std::filesystem::create_directory(dir + "/" + nome);
            // A link rather than a copy, so lines the server logs later show up through the
            // pattern's path.
            std::filesystem::create_symlink(s->dir() + "/log.txt", dir + "/" + nome + "/log.txt");
        }
        // %n stands for the world's name: alfa's log is read from <dir>/alfa/log.txt.
        web = WebProcess::with_args({"--mondi", dir + "/mondi", "--log", dir + "/%n/log.txt"});
        // A fatal failure here makes gtest skip the test body, so no test runs against a
        // half-ready index.
        ASSERT_TRUE(entro(10s, [&] {
            auto j = http(web->port(), "GET", "/stato.json").body;
            return contiene(mondo_in(j, "alfa"), "\"raggiungibile\":true") &&
                   contiene(mondo_in(j, "gamma"), "\"raggiungibile\":true");
        }));
    }
    // Runs before the members are destroyed. Removing the tree deletes the links themselves, not
    // the servers' logs they point to.
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(TreMondi, TheIndexShowsEveryWorldLiveAndADownOneAsDown) {
    EXPECT_TRUE(contiene(web->err(), "/mondi:4: ")) << web->err();
    const std::string json = http(web->port(), "GET", "/stato.json").body;
    EXPECT_TRUE(contiene(mondo_in(json, "beta"), "\"raggiungibile\":false")) << json;
    // Position in the text stands for order. Were beta missing, find would give npos, the largest
    // value: this check would pass and the next one fail.
    EXPECT_LT(json.find("\"alfa\""), json.find("\"beta\"")) << "the index keeps the order of the list";
    EXPECT_LT(json.find("\"beta\""), json.find("\"gamma\""));

    // Must stay in scope through the checks below: the count of one player is this connection.
    ProtocolClient anna(alfa->port());
    ASSERT_EQ(anna.registra("anna", "pw"), 'y');
    ASSERT_EQ(anna.login("anna", "pw"), 'y');
    ASSERT_TRUE(anna.read_pos().ok);
    EXPECT_TRUE(entro(10s, [&] {
        return contiene(mondo_in(http(web->port(), "GET", "/stato.json").body, "alfa"), "\"giocatori\":1");
    }));
    // Fetched again after the wait; gamma still at 0 shows that a login in alfa is counted there
    // alone.
    const auto j = http(web->port(), "GET", "/stato.json").body;
    EXPECT_TRUE(contiene(mondo_in(j, "alfa"), "\"stato\":\"in_corso\"")) << j;
    EXPECT_TRUE(contiene(mondo_in(j, "gamma"), "\"giocatori\":0")) << j;

    const auto pagina = http(web->port(), "GET", "/");
    EXPECT_EQ(pagina.status, 200);
    EXPECT_TRUE(contiene(pagina.body, "<a href=\"/mondo/alfa/\">alfa</a>")) << pagina.body;
    EXPECT_TRUE(contiene(pagina.body, "<tr class=\"giu\" data-mondo=\"beta\">"));
    EXPECT_TRUE(contiene(pagina.body, "Partita 1 in corso"));

    // One health for all: 503 while any world is down, each world on a line.
    const auto salute = http(web->port(), "GET", "/salute");
    EXPECT_EQ(salute.status, 503);
    EXPECT_EQ(salute.body, "alfa ok\nbeta server non raggiungibile\ngamma ok\n");
    // A world's own health ignores the others: alfa answers 200 while the shared one is 503.
    EXPECT_EQ(http(web->port(), "GET", "/mondo/alfa/salute").status, 200);
    EXPECT_EQ(http(web->port(), "GET", "/mondo/beta/salute").status, 503);
}

TEST_F(TreMondi, EachWorldHasItsPagesUnderItsOwnPath) {
    struct Caso {
        const char* metodo;
        std::string percorso;
        int codice;
    };
    // A listed world that is down still has its page (200), while an unlisted name, an empty one
    // or one in the wrong case is 404. The history exists under a world, not at the root.
    const Caso casi[] = {
        {"GET", "/mondo/alfa/", 200},
        {"HEAD", "/mondo/alfa/", 200},
        {"GET", "/mondo/alfa/stato.json", 200},
        {"GET", "/mondo/alfa/storico", 200},
        {"GET", "/mondo/beta/", 200},
        {"GET", "/mondo/alfa", 301},
        {"GET", "/mondo/zeta/", 404},
        {"GET", "/mondo/", 404},
        {"GET", "/mondo", 404},
        {"GET", "/mondo//", 404},
        {"GET", "/mondo/alfa/nulla", 404},
        {"GET", "/mondo/ALFA/", 404},
        {"GET", "/mondo/" + std::string(5000, 'a') + "/", 404},
        {"GET", "/storico", 404},
        {"GET", "/static/pagina.js", 200},
        {"POST", "/", 405},
        {"POST", "/mondo/alfa", 405},
        {"DELETE", "/mondo/alfa/", 405},
    };
    for (const Caso& c : casi) {
        // Trimmed to 40 characters so the 5000-letter name doesn't flood a failure message.
        SCOPED_TRACE(std::string(c.metodo) + " " + c.percorso.substr(0, 40));
        EXPECT_EQ(http(web->port(), c.metodo, c.percorso).status, c.codice);
    }
    EXPECT_EQ(http(web->port(), "GET", "/mondo/alfa").header("location"), "/mondo/alfa/");

    // The world's page links under its own path and back to the index.
    const auto pagina = http(web->port(), "GET", "/mondo/gamma/").body;
    EXPECT_TRUE(contiene(pagina, "<body data-base=\"/mondo/gamma/\">"));
    EXPECT_TRUE(contiene(pagina, "<a href=\"/\">Mondi</a>"));
    EXPECT_TRUE(contiene(pagina, "<a href=\"/mondo/gamma/storico\">Storico</a>"));
    EXPECT_TRUE(contiene(http(web->port(), "GET", "/mondo/beta/").body, "In attesa del server di gioco"));

    // Each world's history from its own log: a won match in alfa only.
    ProtocolClient bruno(alfa->port());
    ASSERT_EQ(bruno.registra("bruno", "pw"), 'y');
    // Polled, since the answer depends on what alfa's server has logged by then.
    EXPECT_TRUE(entro(10s, [&] {
        auto s = http(web->port(), "GET", "/mondo/alfa/storico").body;
        return !contiene(s, "Storico non disponibile");
    }));
    EXPECT_TRUE(contiene(http(web->port(), "GET", "/mondo/beta/storico").body, "Storico non disponibile"));
}

TEST_F(TreMondi, OneFeedConnectionPerWorldWhateverTheVisitors) {
    const auto connessioni = [](const ServerProcess& s) { return testsupport::count_of(s.log(), "Nuova Connessione"); };
    // Sets the baseline before any visitor arrives: one logged connection per server, which must
    // still be the count at the end.
    ASSERT_TRUE(entro(5s, [&] { return connessioni(*alfa) == 1 && connessioni(*gamma) == 1; }));
    std::vector<std::thread> visitatori;
    std::atomic<int> ok{0};
    for (int v = 0; v < 8; ++v)
        visitatori.emplace_back([&, v] {
            for (int i = 0; i < 25; ++i) {
                const char* percorsi[] = {"/", "/stato.json", "/mondo/alfa/stato.json", "/mondo/gamma/"};
                // Adding v staggers the visitors: visitor 0 starts at "/", visitor 3 at
                // "/mondo/gamma/", so different pages are asked for at once.
                if (http(web->port(), "GET", percorsi[(v + i) % 4]).status == 200) ++ok;
            }
        });
    for (auto& t : visitatori) t.join();
    // 8 visitors times 25 requests, each answered 200.
    EXPECT_EQ(ok.load(), 200);
    EXPECT_EQ(connessioni(*alfa), 1);
    EXPECT_EQ(connessioni(*gamma), 1);
}

TEST_F(TreMondi, AWorldThatRestartsComesBackAndTheOthersStayUp) {
    // Directory and port are read before the move below, which leaves gamma null.
    const std::string cartella = gamma->dir();
    const int porta = gamma->port();
    std::unique_ptr<ServerProcess> vecchio = std::move(gamma);
    // SIGKILL can't be caught, so the server gets no chance to close down in order.
    vecchio->signal_and_wait(SIGKILL, 5s);
    // Both conditions are read from one response, so gamma is down and alfa up in the same
    // snapshot.
    EXPECT_TRUE(entro(10s, [&] {
        auto j = http(web->port(), "GET", "/stato.json").body;
        return contiene(mondo_in(j, "gamma"), "\"raggiungibile\":false") &&
               contiene(mondo_in(j, "alfa"), "\"raggiungibile\":true");
    }));
    EXPECT_EQ(http(web->port(), "GET", "/mondo/gamma/salute").status, 503);
    EXPECT_EQ(http(web->port(), "GET", "/mondo/alfa/salute").status, 200);
    // The same world again, on its port and in its directory.
    gamma = testsupport::restart_on(cartella, porta);
    ASSERT_TRUE(gamma);
    EXPECT_TRUE(entro(15s, [&] {
        return contiene(mondo_in(http(web->port(), "GET", "/stato.json").body, "gamma"), "\"raggiungibile\":true");
    }));
    // The first server made the directory and removes it: after the second.
    gamma.reset();
    vecchio.reset();
}

TEST(WebMondiComandi, WrongListsAndCommandLinesAreRefused) {
    const std::string dir = testsupport::make_temp_dir();
    std::ofstream(dir + "/vuoto") << "# nessun mondo\n\n";
    std::ofstream(dir + "/uno") << "alfa 127.0.0.1 5000\n";
    struct Caso {
        std::vector<std::string> argomenti;
        const char* detto;
    };
    // Each case pairs a command line with a piece of the message it must give: a missing list, one
    // with no entries, a directory, a list mixed with a single server's address, a log path
    // without %n, which would be the same for all worlds, and an option without its value.
    const Caso casi[] = {
        {{"--mondi", dir + "/nessuno"}, "nessuno"},
        {{"--mondi", dir + "/vuoto"}, "nessun mondo"},
        {{"--mondi", dir}, "non è un file"},
        {{"--mondi", dir + "/uno", "127.0.0.1", "5000"}, "Uso:"},
        {{"--mondi", dir + "/uno", "--log", dir + "/log.txt"}, "%n"},
        {{"--mondi"}, "Uso:"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.argomenti.back());
        std::unique_ptr<WebProcess> web;
        try {
            web = WebProcess::with_args(c.argomenti);
            // Reached only if with_args didn't throw. The failure isn't fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "tesoro-web started";
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(contiene(e.what(), c.detto)) << e.what();
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
