// tesoro-web over real sockets, fed by a small feed server of the test's own
// (so every frame, nickname and outage is chosen here): the method and path
// rules, the security headers, escaping in the page and the JSON, the bounds
// on requests, one feed connection whatever the visitors, /salute following
// the game server, and the history page read from a log fixture.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "channel.h"
#include "feed.h"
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

// A feed server on a loopback port: sends the header and then the current
// frame every 100 ms to each watcher; can go away and come back on the same
// port.
class FeedFinto {
 public:
    FeedFinto() { apri(0); }
    ~FeedFinto() { chiudi(); }

    // The frame is encoded here, once, on the calling thread. ciclo picks the new bytes up at its
    // next send, so a change reaches the watchers within about one 100 ms period.
    void imposta(const protocol::Istantanea& s) {
        std::lock_guard<std::mutex> b(m_);
        frame_ = protocol::codifica_feed(s);
    }
    int porta() const { return porta_; }
    // Counts accepted connections since construction. Neither chiudi nor riapri resets it, so a
    // watcher that comes back after an outage brings it to 2.
    int connessioni() const { return connessioni_.load(); }

    // Closes the listener and every watcher.
    void chiudi() {
        if (!ascolto_) return;
        ascolto_->stop();
        filo_.join();
        ascolto_.reset();
    }
    void riapri() { apri(porta_); }

 private:
    // Port 0: a free one; else the same port again, tried while a
    // connection of ours in TIME_WAIT still holds it.
    void apri(int porta) {
        ascolto_ = std::make_unique<testsupport::ScriptedServer>(porta);
        porta_ = ascolto_->port();
        filo_ = std::thread([this] { ciclo(); });
    }

    void ciclo() {
        std::vector<int> osservatori;
        auto prossimo = std::chrono::steady_clock::now();
        while (!ascolto_->stopped()) {
            const auto attesa = std::chrono::duration_cast<std::chrono::milliseconds>(prossimo -
                                                                                      std::chrono::steady_clock::now());
            int fd = ascolto_->accept_fd(std::max(attesa, std::chrono::milliseconds(0)));
            if (fd >= 0) {
                char o = 0;
                std::size_t n = 0;
                protocol::leggi_qualcosa(fd, &o, 1, n, protocol::Orologio::now() + 2s);
                std::string testa = std::string(protocol::FEED_INTESTAZIONE) + "\n";
                protocol::invia_tutto(fd, testa.data(), testa.size());
                osservatori.push_back(fd);
                ++connessioni_;
                prossimo = std::chrono::steady_clock::now();
            }
            if (std::chrono::steady_clock::now() >= prossimo) {
                std::string f;
                {
                    std::lock_guard<std::mutex> b(m_);
                    f = frame_;
                }
                for (int fd : osservatori) protocol::invia_tutto(fd, f.data(), f.size());
                prossimo += 100ms;
            }
        }
        for (int fd : osservatori) close(fd);
    }

    std::mutex m_;
    std::string frame_;
    std::unique_ptr<testsupport::ScriptedServer> ascolto_;
    int porta_ = 0;
    std::atomic<int> connessioni_{0};
    std::thread filo_;
};

// Holds the five characters that HTML escaping must replace: less-than, greater-than, double
// quote, ampersand and apostrophe. A page that let it through would contain a real img tag with an
// event handler.
const std::string NICK_OSTILE = "<img src=x onerror=alert(1)>\"&'";

protocol::Istantanea partita_di_prova() {
    protocol::Istantanea s;
    s.partita = 3;
    s.secondi = 17;
    s.stato = protocol::StatoPartita::InCorso;
    s.giocatori = {{"alice", 4, 11, 1}, {NICK_OSTILE, 19, 0, 0}, {"bruno", 7, 8, 2, 12}};
    s.esito = protocol::EsitoFeed{2, protocol::Modo::Tempo, "alice", 2};
    s.classifica = {{"alice", 3, 1}, {NICK_OSTILE, 1, 0}};
    s.nicknames_in_classifica = 2;
    return s;
}

// The feed is declared before the web process, so it is built first and destroyed last: the
// process never outlives the port it watches. Each test gets a fresh pair of its own.
struct Pagine : ::testing::Test {
    FeedFinto feed;
    std::unique_ptr<WebProcess> web;
    void SetUp() override {
        // Set before the process starts, so the first frame it can receive already holds the test
        // match.
        feed.imposta(partita_di_prova());
        web = std::make_unique<WebProcess>(feed.porta());
        // The health page answers 200 only while the feed is reachable, so waiting for it lets the
        // tests start with the match already known. A failure here is fatal and the test body is
        // not run.
        ASSERT_TRUE(entro(5s, [&] { return http(web->port(), "GET", "/salute").status == 200; }));
    }
};

// The table mixes known paths, refused methods and unknown paths. Paths that climb with ".." must
// give a plain 404, as any other unknown name does.
TEST_F(Pagine, OnlyGetAndHeadOnKnownPaths) {
    struct Caso {
        const char* metodo;
        const char* percorso;
        int codice;
    } casi[] = {
        {"GET", "/", 200},
        {"HEAD", "/", 200},
        {"GET", "/stato.json", 200},
        {"GET", "/storico", 200},
        {"GET", "/salute", 200},
        {"GET", "/static/pagina.js", 200},
        {"GET", "/static/pagina.css", 200},
        {"POST", "/", 405},
        {"PUT", "/stato.json", 405},
        {"DELETE", "/", 405},
        {"OPTIONS", "/", 405},
        {"PATCH", "/salute", 405},
        {"GET", "/nulla", 404},
        {"GET", "/../../etc/passwd", 404},
        {"GET", "/static/", 404},
        {"GET", "/static/../main.cpp", 404},
        {"HEAD", "/nulla", 404},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(std::string(c.metodo) + " " + c.percorso);
        auto r = http(web->port(), c.metodo, c.percorso);
        EXPECT_EQ(r.status, c.codice);
        // A refused method must also say which ones are accepted.
        if (c.codice == 405) {
            EXPECT_EQ(r.header("allow"), "GET, HEAD");
        }
        // Applies to the 404 row as well: HEAD never brings a body, whatever the status.
        if (std::string(c.metodo) == "HEAD") {
            EXPECT_EQ(r.body, "");
        }
    }
    auto get = http(web->port(), "GET", "/");
    auto head = http(web->port(), "HEAD", "/");
    EXPECT_EQ(head.header("content-type"), "text/html; charset=utf-8");
    // Shows that GET on the same path does have a body, so the empty one seen for HEAD means
    // something.
    EXPECT_FALSE(get.body.empty());
    EXPECT_EQ(web->err(), "") << "nothing to complain about";
}

// Six paths by two methods, so that the headers are checked on successes, on 404 and on 405 alike:
// an error answer must not skip them.
TEST_F(Pagine, EveryAnswerCarriesTheSecurityHeadersAndNoCookie) {
    for (const char* percorso : {"/", "/storico", "/stato.json", "/salute", "/static/pagina.js", "/nulla"}) {
        for (const char* metodo : {"GET", "POST"}) {
            SCOPED_TRACE(std::string(metodo) + " " + percorso);
            auto r = http(web->port(), metodo, percorso);
            ASSERT_NE(r.status, 0);
            std::string csp = r.header("content-security-policy");
            EXPECT_NE(csp.find("default-src 'self'"), std::string::npos) << csp;
            EXPECT_NE(csp.find("script-src 'self'"), std::string::npos) << csp;
            // The bare word covers both 'unsafe-inline' and 'unsafe-eval'; in the same way "http"
            // below covers an outside origin under either scheme.
            EXPECT_EQ(csp.find("unsafe"), std::string::npos) << csp;
            EXPECT_EQ(csp.find("http"), std::string::npos) << csp;
            EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
            EXPECT_EQ(r.header("set-cookie"), "");
        }
    }
}

TEST_F(Pagine, PagesLoadOnlyTheirOwnFilesAndNoInlineScript) {
    auto r = http(web->port(), "GET", "/");
    EXPECT_NE(r.body.find("<script src=\"/static/pagina.js\""), std::string::npos);
    EXPECT_EQ(r.body.find("<script>"), std::string::npos);
    EXPECT_EQ(r.body.find("http://"), std::string::npos);
    EXPECT_EQ(r.body.find("https://"), std::string::npos);
    EXPECT_EQ(r.body.find("style=\""), std::string::npos);
    // find returns the first match, so both sides agree only if the first " on" in the page is the
    // one inside the escaped nickname. An attribute such as onclick placed before it would make
    // the positions differ.
    EXPECT_EQ(r.body.find(" on"), r.body.find(" onerror=alert(1)&gt;"));  // no event handler attribute of ours
}

TEST_F(Pagine, NicknamesAreEscapedInThePageAndTheJson) {
    auto pagina = http(web->port(), "GET", "/").body;
    EXPECT_EQ(pagina.find("<img"), std::string::npos);
    EXPECT_NE(pagina.find("&lt;img src=x onerror=alert(1)&gt;&quot;&amp;&#39;"), std::string::npos);
    EXPECT_NE(pagina.find("alice, 1 indizi, [4][11]"), std::string::npos);
    EXPECT_NE(pagina.find("vince alice con 2 indizi"), std::string::npos);
    auto json = http(web->port(), "GET", "/stato.json");
    EXPECT_EQ(json.header("content-type"), "application/json");
    EXPECT_EQ(json.body.find('<'), std::string::npos);
    EXPECT_NE(json.body.find(R"("nick":"\u003cimg src=x onerror=alert(1)\u003e\"\u0026'")"), std::string::npos)
        << json.body;
    EXPECT_NE(json.body.find(R"("riga":4,"colonna":11,"indizi":1,"assente":-1)"), std::string::npos);
}

TEST_F(Pagine, APlayerWhoseConnectionDroppedIsShownAway) {
    auto pagina = http(web->port(), "GET", "/").body;
    EXPECT_NE(pagina.find("bruno, 2 indizi, [7][8], assente"), std::string::npos);
    EXPECT_NE(pagina.find("alice, 1 indizi, [4][11]<"), std::string::npos);
    auto json = http(web->port(), "GET", "/stato.json").body;
    EXPECT_NE(json.find(R"("nick":"bruno","riga":7,"colonna":8,"indizi":2,"assente":12})"), std::string::npos) << json;
}

TEST_F(Pagine, OversizedOrEndlessRequestsAreRefusedAndOthersStillServed) {
    // Three ways to be too big: one header of 65,536 bytes, then 5000 tiny headers, then a path of
    // 102,400 bytes. Only the class of the answer is checked, 400 or above, not the exact code.
    std::string lungo = "GET / HTTP/1.1\r\nHost: x\r\nX-Lungo: " + std::string(64 * 1024, 'a') + "\r\n\r\n";
    auto r = parse_http(http_raw(web->port(), lungo));
    EXPECT_GE(r.status, 400);
    std::string molti = "GET / HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 5000; ++i) molti += "X-" + std::to_string(i) + ": 1\r\n";
    molti += "\r\n";
    r = parse_http(http_raw(web->port(), molti));
    EXPECT_GE(r.status, 400);
    std::string uri = "GET /" + std::string(100 * 1024, 'b') + " HTTP/1.1\r\nHost: x\r\n\r\n";
    r = parse_http(http_raw(web->port(), uri));
    EXPECT_GE(r.status, 400);
    // A body on a GET is never waited for.
    r = parse_http(http_raw(web->port(), "GET /salute HTTP/1.1\r\nHost: x\r\nContent-Length: 999999999\r\n\r\nxx", 3s));
    EXPECT_EQ(r.status, 200);
    // A fresh request after all of these shows that the process is still up and serving.
    EXPECT_EQ(http(web->port(), "GET", "/salute").status, 200);
}

TEST_F(Pagine, OneConnectionServesRequestAfterRequest) {
    // What the page's script does twice a second, on one kept-alive connection.
    const std::string una = "GET /stato.json HTTP/1.1\r\nHost: x\r\n\r\n";
    // Asks the server to close after the answer, which gives the exchange a definite end.
    const std::string ultima = "GET /salute HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    std::string tutto = http_raw(web->port(), una + una + una + ultima);
    // Four requests sent back to back need four status lines. The "versione" key is in the JSON
    // only, so it must appear three times and not four.
    EXPECT_EQ(testsupport::count_of(tutto, "HTTP/1.1 200 OK\r\n"), 4) << tutto.substr(0, 2000);
    EXPECT_EQ(testsupport::count_of(tutto, "\"versione\":"), 3);
}

TEST_F(Pagine, ASilentConnectionIsClosedAndHoldsNoOneElseUp) {
    protocol::Destinazione dove;
    dove.porta = web->port();
    std::vector<int> muti;
    // Fifty connections that send nothing, to see whether idle ones use up what serves the others.
    for (int i = 0; i < 50; ++i) muti.push_back(protocol::connetti(dove));
    // Others are served while they stay silent.
    EXPECT_EQ(http(web->port(), "GET", "/salute").status, 200);
    // A half-sent request line holds its slot only until the inactivity timeout.
    protocol::invia_tutto(muti[0], "GET / HT", 8);
    char c;
    std::size_t n = 0;
    // The wait is longer than the server's inactivity timeout. The read must end because the peer
    // closed, not because the 20 seconds ran out.
    auto esito = protocol::leggi_qualcosa(muti[0], &c, 1, n, protocol::Orologio::now() + 20s);
    EXPECT_EQ(esito, protocol::Esito::Chiusa);
    for (int fd : muti) close(fd);
}

TEST_F(Pagine, OneFeedConnectionWhateverTheVisitors) {
    std::vector<std::thread> visitatori;
    std::atomic<int> ok{0};
    // 8 threads of 20 requests make the 160 expected below, half for the page and half for the
    // JSON.
    for (int t = 0; t < 8; ++t)
        visitatori.emplace_back([&] {
            for (int i = 0; i < 20; ++i)
                if (http(web->port(), "GET", i % 2 ? "/" : "/stato.json").status == 200) ++ok;
        });
    for (auto& v : visitatori) v.join();
    EXPECT_EQ(ok.load(), 160);
    // The one connection is the one opened during SetUp; visits are answered without opening more.
    EXPECT_EQ(feed.connessioni(), 1);
}

TEST_F(Pagine, HealthFollowsTheGameServerAndTheWatcherComesBack) {
    feed.chiudi();
    // Polled, because the process needs a moment to notice that the feed is gone.
    EXPECT_TRUE(entro(5s, [&] { return http(web->port(), "GET", "/salute").status == 503; }));
    auto r = http(web->port(), "GET", "/salute");
    EXPECT_EQ(r.body, "server non raggiungibile\n");
    auto pagina = http(web->port(), "GET", "/").body;
    // The page and the JSON are still served during the outage, each carrying the notice in its
    // own form.
    EXPECT_NE(pagina.find("<p id=\"avviso\" class=\"avviso\">server non raggiungibile</p>"), std::string::npos);
    EXPECT_NE(http(web->port(), "GET", "/stato.json").body.find("\"raggiungibile\":false"), std::string::npos);
    // The watcher answers the server's close with a reset, so that the port
    // is free again at once for a server that comes back.
    ASSERT_NO_THROW(feed.riapri());
    EXPECT_TRUE(entro(10s, [&] { return http(web->port(), "GET", "/salute").status == 200; }));
    // The first connection from SetUp plus one after the return: coming back must not take
    // several.
    EXPECT_EQ(feed.connessioni(), 2);
}

// A connection to tesoro-web from the loopback address da; -1 when refused.
int connetti_da(int porta, const char* da) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, da, &a.sin_addr);
    sockaddr_in b = a;
    b.sin_port = htons(static_cast<uint16_t>(porta));
    inet_pton(AF_INET, "127.0.0.1", &b.sin_addr);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&b), sizeof b) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

bool manda(int fd, const std::string& s) { return send(fd, s.data(), s.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0; }

// A connection from the address that tesoro-web has surely taken in: it has
// answered one request on it, and the connection stays open (keep-alive).
// -1 when it was refused or no answer came.
int tenuta_da(int porta, const char* da) {
    int fd = connetti_da(porta, da);
    if (fd < 0) return -1;
    char c = 0;
    std::size_t n = 0;
    const auto fine = protocol::Orologio::now() + std::chrono::seconds(10);
    if (!manda(fd, "GET /salute HTTP/1.1\r\nHost: x\r\n\r\n") ||
        protocol::leggi_qualcosa(fd, &c, 1, n, fine) != protocol::Esito::Fatto) {
        close(fd);
        return -1;
    }
    return fd;
}

// Whether the peer has closed the connection (or reset it) by now.
bool chiusa_dal_web(int fd) {
    char c = 0;
    ssize_t n = recv(fd, &c, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// A GET of /salute from the address on a fresh connection: its status, or 0
// when no answer came within the deadline.
int salute_da(int porta, const char* da, std::chrono::milliseconds deadline) {
    int fd = connetti_da(porta, da);
    if (fd < 0) return 0;
    static constexpr std::string_view richiesta = "GET /salute HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    protocol::invia_tutto(fd, richiesta.data(), richiesta.size());
    std::string ricevuto;
    char buf[512];
    const auto fine = protocol::Orologio::now() + deadline;
    for (;;) {
        std::size_t n = 0;
        if (protocol::leggi_qualcosa(fd, buf, sizeof buf, n, fine) != protocol::Esito::Fatto) break;
        ricevuto.append(buf, n);
    }
    close(fd);
    return parse_http(ricevuto).status;
}

void alza_descrittori(rlim_t servono) {
    rlimit l{};
    if (getrlimit(RLIMIT_NOFILE, &l) == 0 && l.rlim_cur < servono) {
        l.rlim_cur = std::min(servono, l.rlim_max);
        setrlimit(RLIMIT_NOFILE, &l);
    }
}

// One address opens 2,100 connections, each sending a request line and then
// one 8-byte header line every 5 s, never silent long enough for the
// inactivity timeout: it holds its 64 connections at most, each only until
// the deadline of its request, and a viewer from another address is served
// at once throughout.
TEST_F(Pagine, ThousandsOfSlowRequestsFromOneAddressLeaveOthersServed) {
    alza_descrittori(2400);
    std::vector<int> lente;
    for (int i = 0; i < 2100; ++i) {
        int fd = connetti_da(web->port(), "127.0.0.2");
        if (fd < 0) continue;
        manda(fd, "GET / HTTP/1.1\r\nHost: x\r\n");
        lente.push_back(fd);
    }
    ASSERT_GT(lente.size(), 1000u);
    std::atomic<bool> fermo{false};
    std::thread goccia([&] {
        while (!fermo) {
            for (int fd : lente) manda(fd, "X-a: b\r\n");
            for (int i = 0; i < 50 && !fermo; ++i) std::this_thread::sleep_for(100ms);
        }
    });
    int servite = 0;
    for (int prova = 0; prova < 6; ++prova) {
        if (salute_da(web->port(), "127.0.0.1", 4s) == 200) ++servite;
        std::this_thread::sleep_for(2500ms);
    }
    EXPECT_EQ(servite, 6) << "a viewer from another address is served while one address holds slow connections";
    // 6 tries took more than 15 s: every slow request is past its 10 s
    // deadline, so none of the first connections is still open.
    std::size_t aperte = 0;
    for (int fd : lente)
        if (!chiusa_dal_web(fd)) ++aperte;
    EXPECT_EQ(aperte, 0u) << "a request dribbled a line at a time is closed at its deadline";
    fermo = true;
    goccia.join();
    for (int fd : lente) close(fd);
    EXPECT_EQ(http(web->port(), "GET", "/salute").status, 200);
}

// The bound per address: an address beyond 64 open connections is closed at
// once, another address and a proxy named with --proxy are not held to it.
TEST(PagineVisitatori, SixtyFourConnectionsPerAddressButTheTrustedProxy) {
    FeedFinto feed;
    feed.imposta(partita_di_prova());
    WebProcess web(feed.porta(), {"--proxy", "127.0.0.3"});
    struct Caso {
        const char* da;
        std::size_t servite_oltre;  // of connections 65 to 80, how many are answered
    };
    for (const Caso& caso : {Caso{"127.0.0.2", 0}, Caso{"127.0.0.3", 16}}) {
        std::vector<int> tenute;
        // Each held connection is answered once first, so that all 64 count
        // before the ones past them come.
        for (int i = 0; i < 64; ++i) tenute.push_back(tenuta_da(web.port(), caso.da));
        ASSERT_EQ(std::count(tenute.begin(), tenute.end(), -1), 0) << caso.da;
        std::size_t servite = 0;
        for (int i = 0; i < 16; ++i)
            if (salute_da(web.port(), caso.da, 3s) == 200) ++servite;
        EXPECT_EQ(servite, caso.servite_oltre) << caso.da;
        EXPECT_EQ(salute_da(web.port(), "127.0.0.4", 3s), 200) << "another address beside " << caso.da;
        for (int fd : tenute)
            if (fd >= 0) close(fd);
    }
    // Their places are given back when they close.
    EXPECT_TRUE(entro(5s, [&] { return salute_da(web.port(), "127.0.0.2", 3s) == 200; }));
}

TEST(PagineStorico, PagedNewestFirstWithCharts) {
    std::string dir = testsupport::make_temp_dir();
    std::string log = dir + "/log.txt";
    {
        std::ofstream f(log);
        for (int i = 1; i <= 120; ++i) {
            f << "Nuova mappa generata in data " << (i % 3 + 1) << "/12/2026 Ora :(10:0:0)\n";
            if (i % 4 == 0)
                f << "Tempo scaduto in data : 1/12/2026 Ora :(10:2:0), l'utente bob ha vinto la partita con 2 indizi!\n";
            else f << "L'utente " << (i == 119 ? NICK_OSTILE : "alice") << " ha vinto la partita!\n";
        }
        f << "L'utente troncato ha vinto";  // a line still being written
    }
    FeedFinto feed;
    feed.imposta(partita_di_prova());
    WebProcess web(feed.porta(), {"--log", log});
    auto p1 = http(web.port(), "GET", "/storico").body;
    EXPECT_NE(p1.find("120 partite vinte da 3 giocatori"), std::string::npos) << p1;
    EXPECT_NE(p1.find("<svg class=\"grafico\" id=\"grafico-vittorie\""), std::string::npos);
    EXPECT_NE(p1.find("<svg class=\"grafico\" id=\"grafico-giorni\""), std::string::npos);
    EXPECT_NE(p1.find("pagina 1 di 3"), std::string::npos);
    EXPECT_EQ(p1.find("<img"), std::string::npos);
    // The newest first; match 119 was won by the hostile nickname, escaped.
    EXPECT_NE(p1.find("<tr><td>119</td><td><time datetime=\"2026-12-03T10:00:00\">03/12/2026 10:00</time></td>"
                      "<td class=\"nick\"><a href=\"/giocatore/%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E%22%26%27\">"
                      "&lt;img"),
              std::string::npos);
    EXPECT_EQ(p1.find("troncato"), std::string::npos);
    auto p3 = http(web.port(), "GET", "/storico?pagina=3").body;
    EXPECT_NE(p3.find("pagina 3 di 3"), std::string::npos);
    EXPECT_NE(p3.find("<tr><td>1</td>"), std::string::npos);
    EXPECT_NE(p3.find("<tr><td>20</td>"), std::string::npos);
    EXPECT_EQ(p3.find("<tr><td>21</td>"), std::string::npos);
    for (const char* q : {"?pagina=abc", "?pagina=-1", "?pagina=0", "?pagina=99999999999999"}) {
        auto r = http(web.port(), "GET", std::string("/storico") + q);
        EXPECT_EQ(r.status, 200) << q;
    }
    EXPECT_NE(http(web.port(), "GET", "/storico?pagina=999").body.find("pagina 3 di 3"), std::string::npos);
    // The line being written is taken once it ends, with what the log gains.
    {
        std::ofstream f(log, std::ios::app);
        f << " la partita!\nTempo scaduto in data : 2/12/2026 Ora :(11:0:0), l'utente carla ha vinto la partita con 3 indizi!\n";
    }
    EXPECT_TRUE(entro(6s, [&] {
        return http(web.port(), "GET", "/storico").body.find("122 partite vinte da 5 giocatori") != std::string::npos;
    }));
    std::filesystem::remove_all(dir);
}

TEST(PagineStorico, ALogThatCannotBeReadIsSaidAndTakenOnceItCan) {
    std::string dir = testsupport::make_temp_dir();
    std::string log = dir + "/log.txt";
    FeedFinto feed;
    feed.imposta(partita_di_prova());
    // The process starts while the log does not exist; that must not stop it from serving.
    WebProcess web(feed.porta(), {"--log", log});
    auto r = http(web.port(), "GET", "/storico");
    EXPECT_EQ(r.status, 200);
    // The end of the message is the system's own text for a missing file.
    EXPECT_NE(r.body.find("Storico non disponibile: impossibile leggere il log: No such file or directory"),
              std::string::npos)
        << r.body;
    {
        std::ofstream f(log);
        f << "Nuova mappa generata in data 3/12/2026 Ora :(9:0:0)\nL'utente dora ha vinto la partita!\n";
    }
    // No restart in between: the process must find the new file by itself.
    EXPECT_TRUE(entro(6s, [&] {
        return http(web.port(), "GET", "/storico").body.find("1 partite vinte da 1 giocatori") != std::string::npos;
    }));
    std::filesystem::remove_all(dir);
}

TEST(PagineStorico, WithoutALogTheHistorySaysSo) {
    FeedFinto feed;
    feed.imposta(partita_di_prova());
    WebProcess web(feed.porta());
    auto r = http(web.port(), "GET", "/storico");
    EXPECT_EQ(r.status, 200);
    // Only the start of the message is checked, since here there is no read error to report.
    EXPECT_NE(r.body.find("Storico non disponibile"), std::string::npos);
}

}  // namespace
