// The match feed of the real server: what a watcher sees and how soon, the
// bounds on watchers, watchers that never read or send garbage, the door,
// and the standings rebuilt from the log across a restart.
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "feed_helpers.h"
#include "match_helpers.h"
#include "web_process.h"

using namespace testsupport;

namespace {

using Clock = std::chrono::steady_clock;
// The server's bound on watchers, and the places of it that are its loopback's.
constexpr std::size_t MAX_OSSERVATORI_TEST = 256;
constexpr std::size_t RISERVATI_TEST = 32;
using protocol::Istantanea;

// A directory of the test's own with a log.txt written beforehand, removed at the end.
struct CartellaConLog {
    explicit CartellaConLog(const std::string& log) : path(make_temp_dir()) {
        std::ofstream(path + "/log.txt", std::ios::binary) << log;
    }
    ~CartellaConLog() {
        std::error_code e;
        std::filesystem::remove_all(path, e);
    }
    std::string path;
};

// A key that moves the player from (r, c) onto a free cell of the dumped
// map that no other listed player holds; 0 when there is none.
char passo_libero(const MapDump& m, int r, int c, const Istantanea& s) {
    for (char k : kTasti) {
        auto [r2, c2] = bersaglio(k, r, c);
        if (!nella_mappa(r2, c2) || m.cells[r2][c2] != ' ') continue;
        bool occupata = false;
        for (const auto& g : s.giocatori) occupata = occupata || (g.riga == r2 && g.colonna == c2);
        if (!occupata) return k;
    }
    return 0;
}

bool in(const Istantanea& s, const std::string& nick, int r, int c) {
    const protocol::GiocatoreFeed* g = giocatore(s, nick);
    return g != nullptr && g->riga == r && g->colonna == c;
}

double secondi_da(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

TEST(Feed, AWatcherSeesASecondPlayersLoginAndMoveWithinASecond) {
    ServerProcess server;
    OsservatoreDiProva w(server.port());
    auto primo = w.frame(2s);
    ASSERT_TRUE(primo) << "the snapshot comes at once";
    EXPECT_EQ(primo->stato, protocol::StatoPartita::Attesa);
    EXPECT_EQ(primo->partita, 0);
    EXPECT_TRUE(primo->giocatori.empty());

    GiocatoreDiProva anna, bruno;
    ASSERT_TRUE(entra(server.port(), anna, "anna"));
    auto f = w.aspetta([&](const Istantanea& s) { return in(s, "anna", anna.r, anna.c); }, 2s);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->stato, protocol::StatoPartita::InCorso);
    EXPECT_EQ(f->partita, 1);

    auto t0 = Clock::now();
    ASSERT_TRUE(entra(server.port(), bruno, "bruno"));
    f = w.aspetta([&](const Istantanea& s) { return in(s, "bruno", bruno.r, bruno.c); }, 1s);
    ASSERT_TRUE(f) << "the login shows within a second";
    RecordProperty("login_seen_s", std::to_string(secondi_da(t0)));
    EXPECT_EQ(f->giocatori.size(), 2u);

    const MapDump map = mappa_corrente(server);
    ASSERT_TRUE(map.ok);
    char k = passo_libero(map, bruno.r, bruno.c, *f);
    ASSERT_NE(k, 0) << "bruno is walled in";
    t0 = Clock::now();
    Answer a = decode_answer(bruno->move(k, bruno.r, bruno.c));
    ASSERT_EQ(a.kind, Answer::Position);
    ASSERT_NE(std::make_pair(a.r, a.c), std::make_pair(bruno.r, bruno.c));
    f = w.aspetta([&](const Istantanea& s) { return in(s, "bruno", a.r, a.c); }, 1s);
    ASSERT_TRUE(f) << "the move shows within a second";
    RecordProperty("move_seen_s", std::to_string(secondi_da(t0)));
    EXPECT_TRUE(f->mappa.empty());

    // The watcher is no player: the game lists the two players only.
    const std::string info = anna->users_info();
    EXPECT_EQ(count_of(info, "Giocatore : "), 2) << info;
    // And frames keep coming for the clock with nothing else changing.
    auto prima = w.frame(2s);
    auto dopo = w.aspetta([&](const Istantanea& s) { return s.secondi > prima->secondi; }, 2500ms);
    ASSERT_TRUE(prima);
    EXPECT_TRUE(dopo);
}

TEST(Feed, AWatcherThatNeverReadsIsDroppedAndAFreshPlayerIsServedAtOnce) {
    // A hundred winners with long nicknames make every frame large.
    std::string log;
    for (int i = 0; i < 100; ++i)
        log += "L'utente vincitore-dal-nome-lungo-" + std::string(40, 'x') + std::to_string(i) +
               " ha vinto la partita!\n";
    CartellaConLog cartella(log);
    ServerProcess server(cartella.path);
    ProtocolClient fermo(server.port(), 2048);
    ASSERT_TRUE(fermo.send_raw("o"));  // and never reads

    OsservatoreDiProva lettore(server.port());
    ASSERT_TRUE(lettore.aspetta([](const Istantanea& s) { return s.classifica.size() == 100; }, 5s));
    GiocatoreDiProva corridore;
    ASSERT_TRUE(entra(server.port(), corridore, "corridore", "pw", "127.0.0.2"));
    const MapDump map = mappa_corrente(server);
    ASSERT_TRUE(map.ok);
    auto f = lettore.aspetta([&](const Istantanea& s) { return in(s, "corridore", corridore.r, corridore.c); });
    ASSERT_TRUE(f);
    char avanti = passo_libero(map, corridore.r, corridore.c, *f);
    ASSERT_NE(avanti, 0);
    const char indietro = avanti == 'w' ? 's' : avanti == 's' ? 'w' : avanti == 'a' ? 'd' : 'a';

    // Back and forth, so that every round of the feed has a new frame, until
    // far more has gone out than the stuck watcher's buffers can hold.
    const auto limite = Clock::now() + 30s;
    bool va = true;
    while (lettore.byte_letti() < 2u << 20 && Clock::now() < limite) {
        Answer a = decode_answer(corridore->move(va ? avanti : indietro, corridore.r, corridore.c));
        ASSERT_EQ(a.kind, Answer::Position);
        corridore.r = a.r;
        corridore.c = a.c;
        va = !va;
        ASSERT_TRUE(lettore.frame(2s));
    }
    ASSERT_GE(lettore.byte_letti(), 2u << 20);

    // A fresh player from a clean address is served within a second.
    const auto t0 = Clock::now();
    GiocatoreDiProva nuovo;
    ASSERT_TRUE(entra(server.port(), nuovo, "nuovo", "pw", "127.0.0.3"));
    EXPECT_LT(secondi_da(t0), 1.0);
    RecordProperty("fresh_player_s", std::to_string(secondi_da(t0)));

    // The stuck watcher was dropped: once what was queued is read, its stream ends.
    EXPECT_TRUE(fermo.wait_closed(5s));
    EXPECT_TRUE(lettore.frame(2s)) << "the reading watcher goes on";
}

namespace {

// Room in this test process for the few hundred watcher connections the
// bound tests open: the soft descriptor limit raised to 600 where the hard
// one allows it. False when the limit cannot be read.
bool descrittori_per_osservatori() {
    rlimit l{};
    if (getrlimit(RLIMIT_NOFILE, &l) != 0) return false;
    if (l.rlim_cur < 600 && l.rlim_max >= 600) {
        l.rlim_cur = 600;
        setrlimit(RLIMIT_NOFILE, &l);
    }
    return true;
}

}  // namespace

// Watchers from many clean addresses fill at most the places that are not
// kept for the host's loopback: the web page and the SSH door still get in.
TEST(Feed, ManyAddressesCannotTakeThePlacesOfTheHostsLoopback) {
    ASSERT_TRUE(descrittori_per_osservatori());
    ServerProcess server;
    std::vector<std::unique_ptr<OsservatoreDiProva>> tutti;
    const std::size_t altri = MAX_OSSERVATORI_TEST - RISERVATI_TEST;
    for (std::size_t i = 0; i < altri; ++i) {
        const std::string da = "127.0." + std::to_string(10 + i / 4) + ".1";
        tutti.push_back(std::make_unique<OsservatoreDiProva>(server.port(), da));
        ASSERT_TRUE(tutti.back()->frame()) << i;
    }
    OsservatoreDiProva ancora(server.port(), "127.0.200.1");
    EXPECT_FALSE(ancora.frame());
    EXPECT_EQ(ancora.motivo(), protocol::FEED_RIFIUTO_TROPPI);
    OsservatoreDiProva pagina(server.port(), "127.0.0.1");
    EXPECT_TRUE(pagina.frame()) << "the host's loopback keeps places of its own";
    EXPECT_TRUE(server.running());
}

TEST(Feed, TheFifthWatcherFromOneAddressAndThe257thOverallAreRefused) {
    ASSERT_TRUE(descrittori_per_osservatori());
    ServerProcess server;
    std::vector<std::unique_ptr<OsservatoreDiProva>> tutti;
    for (int i = 0; i < 4; ++i) {
        tutti.push_back(std::make_unique<OsservatoreDiProva>(server.port(), "127.0.0.2"));
        ASSERT_TRUE(tutti.back()->frame()) << i;
    }
    for (int volta = 0; volta < 2; ++volta) {
        OsservatoreDiProva quinto(server.port(), "127.0.0.2");
        EXPECT_FALSE(quinto.frame());
        EXPECT_EQ(quinto.esito(), protocol::LettoreFeed::Esito::Rifiutato);
        EXPECT_EQ(quinto.motivo(), protocol::FEED_RIFIUTO_INDIRIZZO);
        EXPECT_TRUE(quinto->wait_closed());
    }
    ASSERT_TRUE(server.wait_for_log("Osservatore rifiutato da 127.0.0.2 : ", 2s));

    // The host's own loopback, where the door's unnamed players come from, is
    // one crowd: not held to four, but to its own places, 127.0.0.1 and ::1 together.
    for (std::size_t i = 0; i < RISERVATI_TEST; ++i) {
        if (i % 2 == 0) tutti.push_back(std::make_unique<OsservatoreDiProva>(server.port(), "127.0.0.1"));
        else tutti.push_back(std::make_unique<OsservatoreDiProva>("::1", server.port(), ""));
        ASSERT_TRUE(tutti.back()->frame()) << i;
    }
    for (const char* da : {"127.0.0.1", "::1"}) {
        OsservatoreDiProva oltre(da, server.port(), "");
        EXPECT_FALSE(oltre.frame()) << da;
        EXPECT_EQ(oltre.motivo(), protocol::FEED_RIFIUTO_TROPPI) << da;
    }
    // The other addresses, four each, fill the rest; then nobody gets in.
    for (std::size_t i = 0; tutti.size() < MAX_OSSERVATORI_TEST; ++i) {
        tutti.push_back(
            std::make_unique<OsservatoreDiProva>(server.port(), "127.0." + std::to_string(10 + i / 4) + ".1"));
        ASSERT_TRUE(tutti.back()->frame()) << tutti.size();
    }
    for (const char* da : {"127.0.0.1", "127.0.0.4"}) {
        OsservatoreDiProva oltre(server.port(), da);
        EXPECT_FALSE(oltre.frame());
        EXPECT_EQ(oltre.motivo(), protocol::FEED_RIFIUTO_TROPPI) << da;
        EXPECT_TRUE(oltre->wait_closed());
    }
    // One refusal line per address in the minute.
    std::this_thread::sleep_for(200ms);
    const std::string registro = server.log();
    EXPECT_EQ(count_of(registro, "Osservatore rifiutato da 127.0.0.2 : "), 1) << registro;
    EXPECT_EQ(count_of(registro, "Osservatore rifiutato da 127.0.0.1 : "), 1);
    EXPECT_EQ(count_of(registro, "Osservatore rifiutato da 127.0.0.4 : "), 1);

    // A watcher that leaves frees its place: one of 127.0.0.2's goes, and
    // another address takes it.
    (*tutti.front())->reset();
    tutti.erase(tutti.begin());
    const auto limite = Clock::now() + 5s;
    bool entrato = false;
    while (!entrato && Clock::now() < limite) {
        OsservatoreDiProva ancora(server.port(), "127.0.0.4");
        entrato = ancora.frame().has_value();
        if (!entrato) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(entrato);
    // Players are no watchers: one still gets in.
    GiocatoreDiProva g;
    EXPECT_TRUE(entra(server.port(), g, "giocatore", "pw", "127.0.0.5"));
}

// Players the door names by their own address (a PROXY header from the
// trusted loopback) watch by that address: four each, apart from the
// loopback's crowd, whose places they neither need nor take.
TEST(Feed, TheDoorsNamedPlayersWatchByTheirOwnAddresses) {
    ASSERT_TRUE(descrittori_per_osservatori());
    ServerOptions opzioni;
    opzioni.env = {"TESORO_PROXY_FIDATI=127.0.0.1"};
    ServerProcess server(opzioni);
    auto da = [](const std::string& indirizzo) { return "PROXY TCP4 " + indirizzo + " 127.0.0.1 40000 5000\r\n"; };
    std::vector<std::unique_ptr<OsservatoreDiProva>> tutti;
    for (std::size_t i = 0; i < RISERVATI_TEST; ++i) {
        tutti.push_back(std::make_unique<OsservatoreDiProva>(server.port(), "127.0.0.1"));
        ASSERT_TRUE(tutti.back()->frame()) << i;
    }
    OsservatoreDiProva anonimo(server.port(), "127.0.0.1");
    EXPECT_FALSE(anonimo.frame());
    EXPECT_EQ(anonimo.motivo(), protocol::FEED_RIFIUTO_TROPPI);
    for (const char* giocatore : {"203.0.113.1", "203.0.113.2"}) {
        for (int i = 0; i < 4; ++i) {
            tutti.push_back(std::make_unique<OsservatoreDiProva>(server.port(), "127.0.0.1", "", da(giocatore)));
            ASSERT_TRUE(tutti.back()->frame()) << giocatore << " " << i;
        }
    }
    const struct {
        const char* chi;
        std::string_view motivo;
    } oltre[] = {
        {"203.0.113.1", protocol::FEED_RIFIUTO_INDIRIZZO},
        {"127.0.0.1", protocol::FEED_RIFIUTO_TROPPI},  // the loopback named as such is the loopback's crowd
    };
    for (const auto& o : oltre) {
        OsservatoreDiProva w(server.port(), "127.0.0.1", "", da(o.chi));
        EXPECT_FALSE(w.frame()) << o.chi;
        EXPECT_EQ(w.motivo(), o.motivo) << o.chi;
    }
    EXPECT_TRUE(
        server.wait_for_log("Osservatore rifiutato da 203.0.113.1 : troppi osservatori da questo indirizzo", 2s))
        << server.log();
    OsservatoreDiProva terzo(server.port(), "127.0.0.1", "", da("203.0.113.3"));
    EXPECT_TRUE(terzo.frame()) << "a third player of the door";
}

TEST(Feed, GarbageAfterTheWatchRequestIsHarmless) {
    ServerProcess server;
    GiocatoreDiProva anna;
    ASSERT_TRUE(entra(server.port(), anna, "anna"));
    std::string binario;
    for (int i = 0; i < 200000; ++i) binario += static_cast<char>((i * 7919) & 0xff);
    struct Caso {
        const char* come;
        std::string dopo;  // in the same write as the request
        std::string poi;   // later
    };
    const Caso casi[] = {
        {"requests of the front desk", "bintruso:pw\n", "aaltro:pw\nbanna:pw\n"},
        {"game commands", "w\x01\x01", std::string("it") + std::string("c\0\0", 3)},
        {"binary", binario.substr(0, 1000), binario},
        {"nothing, then a reset", "", ""},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.come);
        OsservatoreDiProva w(server.port(), "", c.dopo);
        auto f = w.frame(2s);
        ASSERT_TRUE(f);
        EXPECT_TRUE(giocatore(*f, "anna"));
        if (c.poi.empty()) {
            w->reset();
            continue;
        }
        ASSERT_TRUE(w->send_raw(c.poi));
        auto dopo = w.aspetta([&](const Istantanea& s) { return s.secondi > f->secondi; }, 3s);
        EXPECT_TRUE(dopo) << "frames go on";
        EXPECT_EQ(dopo ? dopo->giocatori.size() : 0u, 1u);
    }
    // Nothing was read as a request: no account, no login, no other line.
    const std::string log = server.log();
    EXPECT_EQ(count_of(log, "intruso"), 0);
    EXPECT_EQ(count_of(log, "altro"), 0);
    EXPECT_EQ(count_of(log, "si e' connesso"), 1);
    EXPECT_EQ(count_of(log, "Errore di comunicazione"), 0);
    EXPECT_EQ(count_of(anna->users_info(), "Giocatore : "), 1);
    EXPECT_EQ(count_of(server.accounts(), "\n"), 1);
    EXPECT_TRUE(server.running());
}

// Watchers hold no descriptor the door cannot take back: when descriptors
// run short, idle watchers are closed like idle connections and a player gets in.
TEST(Feed, WatchersMakeRoomAtTheDoorLikeIdleConnections) {
    ServerOptions options;
    options.max_fds = 96;
    ServerProcess server(options);
    // Four watchers from each of 30 addresses: no address holds more than
    // its share of the door or of the watchers.
    std::vector<std::unique_ptr<OsservatoreDiProva>> folla;
    for (int i = 0; i < 120; ++i)
        folla.push_back(std::make_unique<OsservatoreDiProva>(server.port(), "127.0.2." + std::to_string(1 + i / 4)));
    ASSERT_TRUE(server.wait_for_log("chiusa per fare posto a nuovi giocatori", 10s));
    ProtocolClient nuovo(server.port(), "127.0.0.2");
    ASSERT_TRUE(nuovo.send_raw("anuovo:pw\n"));
    EXPECT_EQ(nuovo.read_some(1, 10s), "y");
    EXPECT_EQ(nuovo.login("nuovo", "pw"), 'y');
    EXPECT_TRUE(nuovo.read_pos().ok);
    // The watchers the door closed, by the address and port their log lines
    // name (two addresses may use the same port). Each
    // one gets what was queued before the close first, then the end; the
    // end may sit behind frames the server still holds, so it is waited for
    // as such, not guessed from a pause in the stream.
    std::set<std::string> chiusi_da;
    const std::string log = server.log();
    const std::regex chiusura(R"(Connessione \((127\.0\.2\.\d+,\d+)\) chiusa per fare posto)");
    for (std::sregex_iterator it(log.begin(), log.end(), chiusura), fine; it != fine; ++it)
        chiusi_da.insert((*it)[1].str());
    int chiusi = 0;
    const auto limite = Clock::now() + 20s;
    for (std::size_t i = 0; i < folla.size(); ++i) {
        auto& w = folla[i];
        const std::string chi = "127.0.2." + std::to_string(1 + i / 4) + "," + std::to_string((*w)->local_port());
        if (chiusi_da.count(chi) == 0) continue;
        while (!w->chiusa() && w->esito() == protocol::LettoreFeed::Esito::Niente && Clock::now() < limite)
            w->frame(std::chrono::duration_cast<std::chrono::milliseconds>(limite - Clock::now()));
        EXPECT_TRUE(w->chiusa()) << "port " << (*w)->local_port() << ", " << w->byte_letti() << " bytes read";
        if (w->chiusa()) ++chiusi;
    }
    EXPECT_GT(chiusi, 0) << log;
    EXPECT_TRUE(server.running());
}

// The standings come from the log, both kinds of victory, and the end of a
// match names its winner and shows its map; a restart rebuilds them.
TEST(Standings, SurviveARestartRebuiltFromTheLog) {
    CartellaConLog cartella(
        "Nuova mappa generata in data 1/1/2027 Ora :(10:0:0)\n"
        "Tempo scaduto in data : 1/1/2027 Ora :(10:2:0), l'utente alice ha vinto la partita con 2 indizi!\n"
        "Tempo scaduto in data : 1/1/2027 Ora :(10:2:0), l'utente alice ha vinto la partita con 2 ind");
    auto attese = [](const Istantanea& s) {
        return s.classifica.size() == 2 && s.nicknames_in_classifica == 2 && s.classifica[0].nick == "bruno" &&
               s.classifica[0].tesoro == 1 && s.classifica[0].tempo == 0 && s.classifica[1].nick == "alice" &&
               s.classifica[1].tesoro == 0 && s.classifica[1].tempo == 1;
    };
    {
        ServerProcess server(cartella.path);
        OsservatoreDiProva w(server.port());
        ASSERT_TRUE(w.aspetta([](const Istantanea& s) { return s.classifica.size() == 1; }));
        GiocatoreDiProva bruno;
        ASSERT_TRUE(entra(server.port(), bruno, "bruno"));
        const MapDump map = mappa_corrente(server);
        ASSERT_TRUE(map.ok);
        std::string risposta;
        ASSERT_TRUE(segui_la_catena(bruno, map, &risposta));
        ASSERT_EQ(risposta, "v");
        auto f = w.aspetta([&](const Istantanea& s) { return s.stato == protocol::StatoPartita::Finita && attese(s); },
                           3s);
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->esito);
        EXPECT_EQ(f->esito->modo, protocol::Modo::Tesoro);
        EXPECT_EQ(f->esito->vincitore, "bruno");
        EXPECT_EQ(f->esito->indizi, 4);
        EXPECT_EQ(f->esito->partita, 1);
        ASSERT_EQ(f->mappa.size(), 20u) << "the map of the finished match comes with it";
        EXPECT_EQ(f->mappa[map.tesoro_r][map.tesoro_c], protocol::FEED_TESORO);
        EXPECT_EQ(f->mappa[map.indizio_r[2]][map.indizio_c[2]], '2');
    }
    ServerProcess server(cartella.path);
    OsservatoreDiProva w(server.port());
    EXPECT_TRUE(w.aspetta(attese, 5s)) << "the standings were rebuilt from log.txt";
}

// Winners' names of any length in an old, foreign or hand-edited log.txt: the
// standings carry each one cut to the feed's bound, every frame comes whole
// and on time, and the web page gets them.
TEST(Standings, NamesOfAnyLengthInTheLogLeaveEveryFrameWhole) {
    std::string log = "Nuova mappa generata in data 1/1/2027 Ora :(10:0:0)\n";
    log += "L'utente " + std::string(1100, 'l') + " ha vinto la partita!\n";
    for (int i = 0; i < 70; ++i)
        log += "L'utente " + std::to_string(i) + std::string(8000, 'x') + "\x01 ha vinto la partita!\n";
    CartellaConLog cartella(log);
    ServerProcess server(cartella.path);
    OsservatoreDiProva w(server.port());
    auto f = w.aspetta([](const Istantanea& s) { return s.nicknames_in_classifica == 71; }, 10s);
    ASSERT_TRUE(f) << "a whole frame with the standings of the log";
    ASSERT_EQ(f->classifica.size(), 71u);
    for (const auto& v : f->classifica) {
        EXPECT_LE(v.nick.size(), 256u);
        EXPECT_EQ(v.nick.substr(v.nick.size() - 4), "\\...");
    }
    // The frames keep coming, each of them whole.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(w.frame(3s)) << i;
    EXPECT_FALSE(w.chiusa());
    WebProcess web(server.port());
    bool salute = false;
    for (auto fine = Clock::now() + 10s; !salute && Clock::now() < fine; std::this_thread::sleep_for(100ms))
        salute = testsupport::http(web.port(), "GET", "/salute").status == 200;
    EXPECT_TRUE(salute) << "the web page reads the feed";
}

// With every place of the feed taken (224 watchers from 56 addresses, 32
// from the host's loopback), the page that reads the server's key file still
// gets its own; a watcher with a wrong key, or none, does not.
TEST(Feed, TheHostsWebPageHasAPlaceNoOtherWatcherCanTake) {
    ASSERT_TRUE(descrittori_per_osservatori());
    ServerProcess server;
    const std::string file = server.dir() + "/osservatore.chiave";
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "only the server's user reads the key";
    std::vector<std::unique_ptr<OsservatoreDiProva>> tutti;
    for (std::size_t i = 0; i < MAX_OSSERVATORI_TEST; ++i) {
        const std::string da = i < MAX_OSSERVATORI_TEST - RISERVATI_TEST ? "127.0." + std::to_string(10 + i / 4) + ".1"
                                                                         : "127.0.0.1";
        tutti.push_back(std::make_unique<OsservatoreDiProva>(server.port(), da));
        ASSERT_TRUE(tutti.back()->frame()) << i;
    }
    for (const std::string& dopo : {std::string(), "chiave " + std::string(64, '0') + "\n"}) {
        OsservatoreDiProva estraneo(server.port(), "127.0.0.1", dopo);
        EXPECT_FALSE(estraneo.frame()) << dopo;
        EXPECT_EQ(estraneo.motivo(), protocol::FEED_RIFIUTO_TROPPI);
    }
    WebProcess web(server.port(), {"--chiave", file});
    bool salute = false;
    for (auto fine = Clock::now() + 10s; !salute && Clock::now() < fine; std::this_thread::sleep_for(100ms))
        salute = testsupport::http(web.port(), "GET", "/salute").status == 200;
    EXPECT_TRUE(salute) << "the page is served by the feed";
}

// In a quiet match a frame goes out once a second: a watcher that never
// reads is dropped within seconds of its own buffer filling, not once the
// server's has filled too, and one that reads stays.
TEST(Feed, AWatcherThatNeverReadsIsDroppedInAQuietMatchToo) {
    std::string log;
    for (int i = 0; i < 100; ++i)
        log += "L'utente vincitore-dal-nome-lungo-" + std::string(40, 'x') + std::to_string(i) +
               " ha vinto la partita!\n";
    CartellaConLog cartella(log);
    ServerProcess server(cartella.path);
    ProtocolClient fermo(server.port(), 2048);
    ASSERT_TRUE(fermo.send_raw("o"));  // and never reads
    OsservatoreDiProva lettore(server.port());
    ASSERT_TRUE(lettore.aspetta([](const Istantanea& s) { return s.classifica.size() == 100; }, 5s));
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(12s);
    // By now the stuck watcher was dropped: once what was queued is read, its stream ends.
    EXPECT_TRUE(fermo.wait_closed(5s)) << "after " << secondi_da(t0) << " s";
    EXPECT_TRUE(lettore.frame(3s)) << "the reading watcher goes on";
    EXPECT_FALSE(lettore.chiusa());
}

// Watchers that leave give their address's places back: four come and go
// from one address again and again, and each round all four get in.
TEST(Feed, AWatcherThatLeavesGivesItsAddressItsPlaceBack) {
    ServerProcess server;
    // The server sees a watcher go within a round of its feed: a watcher
    // refused meanwhile tries again, for a few seconds at most.
    auto entra_da_nove = [&] {
        for (auto fine = Clock::now() + 5s; Clock::now() < fine; std::this_thread::sleep_for(50ms)) {
            auto w = std::make_unique<OsservatoreDiProva>(server.port(), "127.0.0.9");
            if (w->frame()) return w;
        }
        return std::unique_ptr<OsservatoreDiProva>();
    };
    for (int giro = 0; giro < 3; ++giro) {
        std::vector<std::unique_ptr<OsservatoreDiProva>> quattro;
        for (int i = 0; i < 4; ++i) {
            quattro.push_back(entra_da_nove());
            ASSERT_TRUE(quattro.back()) << "round " << giro << ", watcher " << i;
        }
        quattro.clear();
    }
}

// Frames come at least once a second when nothing changes: on a server with
// no match yet, and in the pause after a win.
TEST(Feed, AFrameComesEverySecondWhenNothingChanges) {
    ServerProcess server;
    OsservatoreDiProva w(server.port());
    ASSERT_TRUE(w.frame());
    auto tre_in = [&](std::chrono::milliseconds entro) {
        const auto fine = Clock::now() + entro;
        int visti = 0;
        while (visti < 3 && Clock::now() < fine)
            if (w.frame(std::chrono::duration_cast<std::chrono::milliseconds>(fine - Clock::now()))) ++visti;
        return visti;
    };
    EXPECT_EQ(tre_in(3500ms), 3) << "before the first map";
    GiocatoreDiProva vincitore;
    ASSERT_TRUE(entra(server.port(), vincitore, "vincitore"));
    const MapDump map = mappa_corrente(server);
    ASSERT_TRUE(map.ok);
    std::string risposta;
    ASSERT_TRUE(segui_la_catena(vincitore, map, &risposta));
    ASSERT_EQ(risposta, "v");
    ASSERT_TRUE(w.aspetta([](const Istantanea& s) { return s.stato == protocol::StatoPartita::Finita; }, 3s));
    EXPECT_EQ(tre_in(3500ms), 3) << "in the pause after the win";
}

// An interrupt stops the server accepting; the watchers are let go once
// nobody is left at the front desk or in the game, so that those who only
// watch never keep a stopping server alive. A player still at the front desk
// keeps it, and its watchers, until it leaves.
TEST(FeedAllaChiusura, WatchersAreLetGoOnceTheLastConnectionHasGone) {
    ServerProcess server;
    OsservatoreDiProva guarda(server.port());
    ASSERT_TRUE(guarda.frame(5s));
    auto giocatore = std::make_unique<ProtocolClient>(server.port());
    ASSERT_TRUE(server.wait_for_log("Nuova Connessione Da", 5s, 2));
    ASSERT_EQ(kill(server.pid(), SIGINT), 0);
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(server.running());
    EXPECT_TRUE(guarda.frame(5s)) << "the watcher is let go while a player is still there";
    ASSERT_TRUE(giocatore->send_raw(std::string(1, protocol::USCITA)));
    EXPECT_EQ(server.wait_exit(20s), 0);
    EXPECT_FALSE(guarda.aspetta([](const Istantanea&) { return false; }, 5s));
}
