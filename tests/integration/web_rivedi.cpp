// tesoro-web's replays and player pages over real sockets, from a fixture directory laid out
// as the server leaves it (log.txt and partite/): the history links each
// match to its recording, the replay page and its JSON, the download; paths
// a visitor writes never reach a file the directory did not list as a
// recording (links, pipes, other files, dot-dot in every spelling); missing,
// corrupt, truncated and oversized recordings each answered as they should;
// the directory by option and beside the log, and under /mondo/<name>/;
// each player's page, with hostile nicknames in the path and the page.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "registrazione.h"
#include "scripted_server.h"
#include "server_process.h"
#include "entro.h"
#include "web_process.h"

using namespace std::chrono_literals;
using testsupport::entro;
using testsupport::http;
using testsupport::http_raw;
using testsupport::parse_http;
using testsupport::WebProcess;

namespace {

bool contiene(const std::string& testo, const std::string& pezzo) { return testo.find(pezzo) != std::string::npos; }

void scrivi(const std::string& percorso, const std::string& testo) {
    std::ofstream f(percorso, std::ios::binary);
    f << testo;
}

// Match times of the fixture: every match begins an hour after the last.
constexpr long INIZIO = 1796115600;  // 2026-12-01 09:00:00 UTC

std::string id_di(long numero, long inizio) {
    const std::time_t t = static_cast<std::time_t>(inizio);
    std::tm u{};
    gmtime_r(&t, &u);
    char id[64];
    snprintf(id, sizeof id, "%04d%02d%02d-%02d%02d%02d-%06ld", u.tm_year + 1900, u.tm_mon + 1, u.tm_mday, u.tm_hour,
             u.tm_min, u.tm_sec, numero);
    return id;
}

// A log timestamp, in this host's time, as the server writes it.
std::string data_log(long secondi) {
    const std::time_t t = static_cast<std::time_t>(secondi);
    std::tm l{};
    localtime_r(&t, &l);
    return std::to_string(l.tm_mday) + "/" + std::to_string(l.tm_mon + 1) + "/" + std::to_string(l.tm_year + 1900) +
           " Ora :(" + std::to_string(l.tm_hour) + ":" + std::to_string(l.tm_min) + ":" + std::to_string(l.tm_sec) +
           ")";
}

// The same as the pages show it.
std::string data_pagina(long secondi) {
    const std::time_t t = static_cast<std::time_t>(secondi);
    std::tm l{};
    localtime_r(&t, &l);
    char testo[32];
    std::strftime(testo, sizeof testo, "%d/%m/%Y %H:%M", &l);
    return testo;
}

// The log's new-map line for a map made at inizio.
std::string riga_nuova_mappa(long inizio) { return "Nuova mappa generata in data " + data_log(inizio) + "\n"; }

std::string riga_connesso(const std::string& nick, long secondi) {
    return "L'utente " + nick + " si e' connesso in data : " + data_log(secondi) + "\n";
}

std::string registrazione(long numero, long inizio, bool intera) {
    std::vector<std::string> mappa(protocol::RIGHE, std::string(protocol::COLONNE, '.'));
    mappa[0][0] = '#';
    mappa[19][19] = '@';
    std::string t = protocol::intestazione_registrazione(numero, inizio, mappa);
    t += protocol::riga_evento({0, protocol::Atto::Entra, 4, 11, 0, "alice"});
    t += protocol::riga_evento({130, protocol::Atto::Mossa, 4, 12, 0, "alice"});
    t += protocol::riga_evento({500, protocol::Atto::Entra, 10, 10, 0, "<img src=x>"});
    if (!intera) return t + "900 mossa 5 1";  // the server stopped in the middle of a line
    t += protocol::riga_evento({900, protocol::Atto::Mossa, 5, 12, 1, "alice"});
    t += protocol::riga_esito(2000, {numero, protocol::Modo::Tesoro, "alice", 4});
    return t + std::string(protocol::REGISTRAZIONE_FINE) + "\n";
}

// A world's directory: matches 1 (whole), 2 (cut short), 3 (corrupt), 4
// (its recording removed), 5 (too large to replay here), each won by alice.
struct Mondo {
    std::string dir = testsupport::make_temp_dir();
    std::string partite = dir + "/partite";
    std::string log = dir + "/log.txt";

    explicit Mondo(bool segreti = true) {
        mkdir(partite.c_str(), 0700);
        std::string testo;
        for (long n = 1; n <= 5; ++n) {
            testo += riga_nuova_mappa(inizio(n)) + "L'utente alice ha vinto la partita!\n";
            if (n != 4) scrivi(file(n), registrazione(n, inizio(n), n != 2));
        }
        scrivi(log, testo);
        std::string corrotta = registrazione(3, inizio(3), true);
        corrotta.replace(corrotta.find("130 mossa"), 9, "130 salto");
        scrivi(file(3), corrotta);
        // Past the bound of a replay in the page; sparse, so it costs no disk.
        truncate(file(5).c_str(), 17LL * 1024 * 1024);
        if (!segreti) return;
        scrivi(dir + "/segreto", "segreto del server\n");
        scrivi(partite + "/nota.partita", "segreto del server\n");
        symlink((dir + "/segreto").c_str(), (partite + "/20261201-120000-000009.partita").c_str());
        mkfifo((partite + "/20261201-130000-000010.partita").c_str(), 0600);
        mkdir((partite + "/20261201-140000-000011.partita").c_str(), 0700);
    }
    ~Mondo() { std::filesystem::remove_all(dir); }
    static long inizio(long n) { return INIZIO + 3600 * (n - 1); }
    std::string file(long n) const { return partite + "/" + id_di(n, inizio(n)) + ".partita"; }
};

TEST(Rivedi, TheHistoryLinksEachMatchToItsReplayAndItsDownload) {
    Mondo m;
    WebProcess web(testsupport::closed_port(), {"--log", m.log});
    const auto storico = http(web.port(), "GET", "/storico").body;
    for (long n : {1, 2, 3, 5}) {
        const std::string id = id_di(n, Mondo::inizio(n));
        std::string link = "<a href=\"/rivedi/" + id;
        link += "\">rivedi</a> <a href=\"/partite/" + id;
        link += ".partita\" download>scarica</a>";
        EXPECT_TRUE(contiene(storico, link)) << n << storico;
    }
    // Match 4 has no recording any more: no link.
    EXPECT_TRUE(contiene(storico, "<tr><td>4</td>"));
    EXPECT_FALSE(contiene(storico, id_di(4, Mondo::inizio(4))));

    const std::string id = id_di(1, Mondo::inizio(1));
    auto pagina = http(web.port(), "GET", "/rivedi/" + id);
    EXPECT_EQ(pagina.status, 200);
    EXPECT_TRUE(contiene(pagina.body, "<script src=\"/static/rivedi.js\" defer></script>"));
    EXPECT_TRUE(contiene(pagina.body, "data-dati=\"/rivedi/" + id + ".json\""));
    EXPECT_FALSE(contiene(pagina.body, "<script>"));
    auto script = http(web.port(), "GET", "/static/rivedi.js");
    EXPECT_EQ(script.status, 200);
    EXPECT_EQ(script.header("content-type"), "text/javascript; charset=utf-8");

    auto dati = http(web.port(), "GET", "/rivedi/" + id + ".json");
    EXPECT_EQ(dati.header("content-type"), "application/json");
    EXPECT_TRUE(contiene(dati.body,
                         "\"eventi\":[[0,\"entra\",4,11,0,\"alice\"],[130,\"mossa\",4,12,0,\"alice\"],"
                         "[500,\"entra\",10,10,0,\"\\u003cimg src=x\\u003e\"],[900,\"mossa\",5,12,1,\"alice\"]]"))
        << dati.body;
    EXPECT_TRUE(contiene(dati.body, "\"esito\":{\"modo\":\"tesoro\",\"indizi\":4,\"vincitore\":\"alice\"}"));
    EXPECT_TRUE(contiene(dati.body, "\"intera\":true"));
    EXPECT_TRUE(contiene(dati.body, "\"testo_esito\":\"alice ha trovato il tesoro\""));

    auto file = http(web.port(), "GET", "/partite/" + id + ".partita");
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, registrazione(1, Mondo::inizio(1), true));
    EXPECT_EQ(file.header("content-disposition"), "attachment; filename=\"" + id + ".partita\"");
    EXPECT_FALSE(file.header("content-security-policy").empty());
}

// Each kind of recording that is not whole, and what the JSON says of it.
TEST(Rivedi, CutShortCorruptOversizedAndMissingRecordingsAreEachToldApart) {
    Mondo m;
    WebProcess web(testsupport::closed_port(), {"--log", m.log});
    struct Caso {
        long partita;
        const char* atteso;
    };
    const Caso casi[] = {
        {2, "\"esito\":null,\"testo_esito\":\"Registrazione interrotta qui\""},
        {3, "{\"errore\":\"registrazione corrotta alla riga 24: evento sconosciuto\"}"},
        {5, "{\"errore\":\"registrazione troppo grande da rivedere qui: si può scaricarla\"}"},
    };
    for (const Caso& c : casi) {
        const std::string id = id_di(c.partita, Mondo::inizio(c.partita));
        auto dati = http(web.port(), "GET", "/rivedi/" + id + ".json");
        EXPECT_EQ(dati.status, 200) << c.partita;
        EXPECT_TRUE(contiene(dati.body, c.atteso)) << c.partita << ": " << dati.body;
        EXPECT_EQ(http(web.port(), "GET", "/rivedi/" + id).status, 200) << c.partita;
    }
    // The cut-short one plays to its last whole line.
    const std::string corta = http(web.port(), "GET", "/rivedi/" + id_di(2, Mondo::inizio(2)) + ".json").body;
    EXPECT_TRUE(contiene(corta, "[500,\"entra\",10,10,0,\"\\u003cimg src=x\\u003e\"]]")) << corta;
    EXPECT_TRUE(contiene(corta, "\"intera\":false}")) << corta;
    // The oversized one is still offered whole as a download.
    auto testa = parse_http(http_raw(web.port(), "HEAD /partite/" + id_di(5, Mondo::inizio(5)) +
                                                     ".partita HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(testa.status, 200);
    EXPECT_EQ(testa.header("content-length"), std::to_string(17LL * 1024 * 1024));
    // The page says so before any script runs.
    EXPECT_TRUE(contiene(http(web.port(), "GET", "/rivedi/" + id_di(5, Mondo::inizio(5))).body,
                         "Registrazione troppo grande da rivedere qui"));
    // Missing: never recorded, and removed while tesoro-web runs.
    const std::string tolta = id_di(1, Mondo::inizio(1));
    ASSERT_EQ(http(web.port(), "GET", "/rivedi/" + tolta).status, 200);
    std::filesystem::remove(m.file(1));
    EXPECT_TRUE(entro(10s, [&] { return http(web.port(), "GET", "/partite/" + tolta + ".partita").status == 404; }));
    EXPECT_EQ(http(web.port(), "GET", "/rivedi/" + tolta + ".json").status, 404);
    EXPECT_EQ(http(web.port(), "GET", "/rivedi/" + id_di(4, Mondo::inizio(4))).status, 404);
}

TEST(Rivedi, PathsFromOutsideReachNothingButTheListedRecordings) {
    Mondo m;
    WebProcess web(testsupport::closed_port(), {"--log", m.log});
    const std::string id = id_di(1, Mondo::inizio(1));
    const std::string percorsi[] = {
        "/partite/../log.txt",
        "/partite/..%2Flog.txt",
        "/partite/%2e%2e/segreto",
        "/partite/..%2fsegreto%00.partita",
        "/partite/nota.partita",
        "/partite/20261201-120000-000009.partita",  // a link to a file outside
        "/partite/20261201-130000-000010.partita",  // a pipe: never opened, never waited on
        "/partite/20261201-140000-000011.partita",  // a directory
        "/rivedi/20261201-120000-000009",
        "/rivedi/20261201-120000-000009.json",
        "/rivedi/20261201-130000-000010.json",
        "/rivedi/../segreto",
        "/rivedi/" + id + "/../../segreto",
        "/partite/" + id + ".partita/",
        "/partite/" + id + ".PARTITA",
        "/partite//" + id + ".partita",
        "/partite/" + id,
        "/partite/",
        "/rivedi/",
        "/rivedi/.json",
        "/rivedi/" + std::string(4000, '1'),
        "/partite/" + std::string(3000, '.') + ".partita",
        "/partite/%00",
    };
    for (const auto& p : percorsi) {
        auto r = parse_http(http_raw(web.port(), "GET " + p + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
        EXPECT_TRUE(r.status == 404 || r.status == 400 || r.status == 414 || r.status == 431) << p << " " << r.status;
        EXPECT_FALSE(contiene(r.body, "segreto del server")) << p;
        EXPECT_FALSE(contiene(r.body, "Nuova mappa")) << p;
    }
    // Still serving, the pipe included in nobody's wait.
    EXPECT_EQ(http(web.port(), "GET", "/partite/" + id + ".partita").status, 200);
    EXPECT_EQ(http(web.port(), "POST", "/partite/" + id + ".partita").status, 405);
}

// --partite names the directory; without it, the one beside the log; with
// --mondi, a pattern, and every world's links under its own path.
TEST(Rivedi, TheDirectoryByOptionBesideTheLogAndPerWorld) {
    Mondo m(false);
    const std::string id = id_di(1, Mondo::inizio(1));
    {
        Mondo altrove(false);
        WebProcess web(testsupport::closed_port(), {"--log", m.log, "--partite", altrove.partite});
        std::filesystem::remove(altrove.file(1));
        EXPECT_EQ(http(web.port(), "GET", "/partite/" + id + ".partita").status, 404);
        EXPECT_EQ(http(web.port(), "GET", "/partite/" + id_di(2, Mondo::inizio(2)) + ".partita").status, 200);
    }
    {
        WebProcess web(testsupport::closed_port());  // no log, no directory: no links, no replays
        EXPECT_EQ(http(web.port(), "GET", "/partite/" + id + ".partita").status, 404);
    }
    const std::string elenco = m.dir + "/mondi";
    scrivi(elenco, "uno 127.0.0.1 " + std::to_string(testsupport::closed_port()) + "\n");
    auto web = WebProcess::with_args({"--mondi", elenco, "--log", m.dir + "/log%n.txt"});
    std::filesystem::rename(m.log, m.dir + "/loguno.txt");
    const auto storico = http(web->port(), "GET", "/mondo/uno/storico").body;
    EXPECT_TRUE(contiene(storico, "<a href=\"/mondo/uno/rivedi/" + id + "\">rivedi</a>")) << storico;
    const auto pagina = http(web->port(), "GET", "/mondo/uno/rivedi/" + id).body;
    EXPECT_TRUE(contiene(pagina, "data-dati=\"/mondo/uno/rivedi/" + id + ".json\""));
    EXPECT_TRUE(contiene(pagina, "href=\"/mondo/uno/partite/" + id + ".partita\""));
    EXPECT_EQ(http(web->port(), "GET", "/mondo/uno/partite/" + id + ".partita").body,
              registrazione(1, Mondo::inizio(1), true));
    EXPECT_EQ(http(web->port(), "GET", "/partite/" + id + ".partita").status, 404);
    EXPECT_EQ(http(web->port(), "GET", "/mondo/due/partite/" + id + ".partita").status, 404);
}

// A log where alice wins match 1 (recorded), loses match 2 to a hostile
// nickname, and plays match 3 (no winner, two logins, then a logout); bea
// plays matches 1 and 2 on one login; a nickname that holds the login
// line's own words logs in too.
TEST(Giocatori, EachPlayersPageTellsItsVictoriesItsMatchesAndWhenItWasSeen) {
    Mondo m(false);
    const std::string ostile = "<b>x/y&\"'";
    const std::string finto = "z si e' connesso in data : 1/1/2020 Ora :(1:1:1)";
    const long t1 = Mondo::inizio(1), t2 = Mondo::inizio(2), t3 = Mondo::inizio(3);
    std::string log = "The server is up on 5000 port Date: " + data_log(t1 - 60) + "\n";
    // bea logs in before the first map (the first login makes it) and plays
    // on with no new login until it leaves after match 2.
    log += riga_connesso("bea", t1 - 1);
    log += riga_nuova_mappa(t1) + riga_connesso("alice", t1 + 5) + riga_connesso(ostile, t1 + 6);
    log += "L'utente alice ha vinto la partita!\n";
    log += riga_nuova_mappa(t2) + riga_connesso("alice", t2 + 1) + riga_connesso(finto, t2 + 2);
    log += "Tempo scaduto in data : " + data_log(t2 + 120) + ", l'utente " + ostile +
           " ha vinto la partita con 2 indizi!\n";
    log += "Utente bea Disconnesso in Data " + data_log(t2 + 130) + "\n";
    log += riga_nuova_mappa(t3) + riga_connesso("alice", t3 + 1) + riga_connesso("alice", t3 + 9);
    log += "Utente alice Disconnesso in Data " + data_log(t3 + 300) + "\n";
    scrivi(m.log, log);
    std::filesystem::remove(m.file(2));
    std::filesystem::remove(m.file(3));
    WebProcess web(testsupport::closed_port(), {"--log", m.log});

    auto alice = http(web.port(), "GET", "/giocatore/alice");
    ASSERT_EQ(alice.status, 200);
    EXPECT_TRUE(contiene(alice.body,
                         "Vittorie: 1 (<span class=\"tesoro\">tesoro 1</span>, "
                         "<span class=\"tempo\">tempo scaduto 0</span>)"))
        << alice.body;
    EXPECT_TRUE(contiene(alice.body, ">" + data_pagina(t1 + 5) + "</time>; l'ultima: "));
    EXPECT_TRUE(contiene(alice.body, ">" + data_pagina(t3 + 300) + "</time></p>"));
    // Newest first, each match once, with its outcome for alice and its replay.
    const std::string righe[] = {
        "<tr><td>3</td><td><time datetime=",
        "<td class=\"esito\">senza vincitore</td><td class=\"rivedi\">-</td></tr><tr><td>2</td>",
        "<td class=\"esito\">vinta da &lt;b&gt;x/y&amp;&quot;&#39; (tempo scaduto)</td><td class=\"rivedi\">-</td></tr>"
        "<tr><td>1</td>",
        "<td class=\"esito vinta\">vinta (tesoro)</td><td class=\"rivedi\"><a href=\"/rivedi/" + id_di(1, t1) +
            "\">rivedi</a>",
    };
    std::size_t dove = 0;
    for (const auto& r : righe) {
        dove = alice.body.find(r, dove);
        EXPECT_NE(dove, std::string::npos) << r << "\n" << alice.body;
        if (dove == std::string::npos) break;
    }
    EXPECT_EQ(alice.body.find("<tr><td>3</td>", alice.body.find("<tr><td>3</td>") + 1), std::string::npos);

    const std::string bea = http(web.port(), "GET", "/giocatore/bea").body;
    EXPECT_TRUE(contiene(bea, "Vittorie: 0")) << bea;
    EXPECT_TRUE(contiene(bea, "<tr><td>2</td>")) << bea;
    EXPECT_TRUE(contiene(bea, "<tr><td>1</td>")) << bea;
    EXPECT_FALSE(contiene(bea, "<tr><td>3</td>")) << bea;
    EXPECT_TRUE(contiene(bea, ">" + data_pagina(t2 + 130) + "</time></p>")) << bea;

    // The hostile nickname: one path segment in the links, escaped on its page.
    const std::string storico = http(web.port(), "GET", "/storico").body;
    const std::string link = "/giocatore/%3Cb%3Ex%2Fy%26%22%27";
    EXPECT_TRUE(contiene(storico, "<a href=\"" + link + "\">&lt;b&gt;x/y&amp;&quot;&#39;</a>")) << storico;
    EXPECT_TRUE(contiene(storico, "<a href=\"/giocatore/alice\">alice</a>"));
    auto sua = http(web.port(), "GET", link);
    ASSERT_EQ(sua.status, 200);
    EXPECT_TRUE(contiene(sua.body, "<span class=\"nick\" id=\"nick\">&lt;b&gt;x/y&amp;&quot;&#39;</span>"));
    EXPECT_TRUE(contiene(sua.body, "tesoro 0</span>, <span class=\"tempo\">tempo scaduto 1</span>"));
    EXPECT_FALSE(contiene(sua.body, "<b>x"));
    EXPECT_TRUE(contiene(sua.body, "vinta da alice (tesoro)"));
    // A nickname that holds the line's own words is the whole of them.
    std::string finto_url = "/giocatore/";
    for (char c : finto) {
        char pezzo[4];
        snprintf(pezzo, sizeof pezzo, "%%%02X", static_cast<unsigned char>(c));
        finto_url += pezzo;
    }
    EXPECT_EQ(http(web.port(), "GET", finto_url).status, 200);
    EXPECT_EQ(http(web.port(), "GET", "/giocatore/z").status, 404);
    const std::string fuori[] = {"/giocatore/", "/giocatore/nessuno", "/giocatore/alice/",
                                 "/giocatore/" + std::string(3000, 'a')};
    for (const std::string& p : fuori)
        EXPECT_EQ(
            parse_http(http_raw(web.port(), "GET " + p + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")).status /
                100,
            4)
            << p;
}

}  // namespace
