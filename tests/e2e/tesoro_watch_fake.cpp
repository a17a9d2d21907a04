// tesoro against a scripted server in the test process that takes two
// connections, the game's and the feed's: the outcome named from the feed,
// a server whose feed is missing, silent or something else, and watch mode
// following the frames.
#include "scripted_server.h"
#include "tesoro_helpers.h"

namespace {

using namespace tesoroe2e;

using testsupport::ScriptedServer;

// The device token the fake server hands out with each login.
const std::string GETTONE(64, 'a');

// tesoro keeps no token when HOME is "/", as some test machines have it; the
// program's state goes to its own fresh XDG_STATE_HOME all the same.
testsupport::PtyOptions conCasa() { return opzioni({"HOME=/tmp"}); }

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

std::string info(const std::string& nick, int r, int c, char punti) {
    return testsupport::users_info_line(nick, r, c, punti);
}

// A frame as the feed writes it.
std::string frame(long partita, int secondi, const std::string& stato, const std::vector<std::string>& giocatori,
                  const std::string& esito = "") {
    std::string f = "partita " + std::to_string(partita) + " " + std::to_string(secondi) + " " + stato + "\n";
    f += "giocatori " + std::to_string(giocatori.size()) + "\n";
    for (const auto& g : giocatori) f += "g " + g + "\n";
    if (!esito.empty()) f += "esito " + esito + "\n";
    f += "classifica 1 1\nc 3 1 bot-3\nfine\n";
    return f;
}

// tesoro logged in as alice on the fake server and spawned at (5, 5).
// Returns the game connection's index, -1 when no connection came.
int inPartita(ScriptedServer& server, Tesoro& t) {
    const int gioco = server.accept_one();
    EXPECT_EQ(gioco, 0);
    if (gioco < 0) return -1;
    EXPECT_TRUE(t.vede("*   B) Login           *")) << t.schermo();
    t.tasti("b");
    EXPECT_TRUE(t.vede("Nickname : _")) << t.schermo();
    t.tasti("alice\rpw\r");
    EXPECT_EQ(server.read_line(gioco), "Dalice:pw\n");
    EXPECT_EQ(server.read_line(gioco), "\n") << "no token yet";
    server.send(gioco, "y" + GETTONE + "\n" + bytes({5, 5, 'O'}));
    return gioco;
}

// tesoro at the menu of the fake server, then in watch mode: returns the
// index of the feed connection it opened, -1 when none came.
int apriGuarda(ScriptedServer& server, Tesoro& t) {
    if (server.accept_one() != 0) return -1;
    EXPECT_TRUE(t.vede("G) Guarda la partita")) << t.schermo();
    t.tasti("g");
    return server.accept_one(5s);
}

// tesoro in a match at (5, 5) whose next refresh tells it that alice is no
// longer listed: its probe move gets the match-over notice. Returns the game
// connection's index.
int partitaPersa(ScriptedServer& server, Tesoro& t) {
    const int gioco = inPartita(server, t);
    if (gioco < 0) return gioco;
    // The refresh: the players list without alice means that somebody won.
    EXPECT_EQ(server.read(gioco, 1), "i");
    server.send(gioco, info("bot-3", 2, 2, '4'));
    const std::string mossa = server.read(gioco, 3);
    EXPECT_EQ(mossa.size(), 3u);
    server.send(gioco, "f");
    EXPECT_TRUE(t.vede("Il tesoro è già stato Trovato", 5s)) << t.schermo();
    return gioco;
}

}  // namespace

TEST(TesoroFeedFinto, TheEndOfAMatchNamesTheWinnerFromTheFeed) {
    ScriptedServer server;
    Tesoro t(server.port(), conCasa());
    const int gioco = partitaPersa(server, t);
    // The feed is opened on a second connection once the match is over.
    const int feed = server.accept_one(5s);
    ASSERT_EQ(feed, 1);
    ASSERT_EQ(server.read(feed, 1), "o");
    server.send(feed, "tesoro-feed 1\n");
    server.send(feed, frame(4, 40, "finita", {"2 2 4 bot-3"}, "4 tesoro 4 bot-3"));
    EXPECT_TRUE(t.vede("bot-3 ha trovato il tesoro", 3s)) << t.schermo();
    // Banner and panel both say it.
    EXPECT_TRUE(t.pty.wait_screen_until(
        [](const testsupport::VirtualScreen& s) {
            int n = 0;
            for (int r = 0; r < s.rows(); ++r) n += s.row(r).find("bot-3 ha trovato il tesoro") != std::string::npos;
            return n >= 2;
        },
        3s))
        << t.schermo();
    // With the outcome known the feed is let go, and the next match comes as always.
    EXPECT_TRUE(server.closed(feed));
    server.send(gioco, "y");
    EXPECT_EQ(server.read_line(gioco), "Dalice:pw\n");
    EXPECT_EQ(server.read_line(gioco), GETTONE + "\n") << "the token of the last login";
}

TEST(TesoroFeedFinto, WithoutAFeedTheEndKeepsItsTextsAndTheGameGoesOn) {
    // The server closes the feed at once, answers it with something else, or
    // accepts it and stays silent: the game's own exchanges never wait for it.
    for (const char* modo : {"chiude", "altro", "muto"}) {
        SCOPED_TRACE(modo);
        ScriptedServer server;
        Tesoro t(server.port(), conCasa());
        const int gioco = partitaPersa(server, t);
        const int feed = server.accept_one(5s);
        ASSERT_EQ(feed, 1);
        if (std::string(modo) == "chiude") server.close_conn(feed);
        if (std::string(modo) == "altro") server.send(feed, "n");
        // The hand-over ends and the automatic login goes out at once.
        server.send(gioco, "y");
        const auto prima = std::chrono::steady_clock::now();
        EXPECT_EQ(server.read_line(gioco, 2s), "Dalice:pw\n");
        EXPECT_EQ(server.read_line(gioco, 2s), GETTONE + "\n");
        EXPECT_LT(std::chrono::steady_clock::now() - prima, 1s);
        // A server with no token to give sends an empty line.
        server.send(gioco, "y\n" + bytes({6, 6, 'O'}));
        EXPECT_TRUE(t.vede("Adesso puoi iniziare a giocare!", 3s)) << t.schermo();
        EXPECT_FALSE(t.pty.screen().contains("ha trovato il tesoro"));
    }
}

TEST(TesoroFeedFinto, WatchModeFollowsTheFramesAndCGoesBack) {
    ScriptedServer server;
    Tesoro t(server.port(), conCasa());
    const int feed = apriGuarda(server, t);
    ASSERT_EQ(feed, 1);
    ASSERT_EQ(server.read(feed, 1), "o");
    ASSERT_TRUE(t.vede("Collegamento al server...", 3s)) << t.schermo();
    server.send(feed, "tesoro-feed 1\n" + frame(2, 10, "in_corso", {"3 4 1 bob", "7 8 0 carla"}, "1 tempo 2 bot-3"));
    ASSERT_TRUE(t.vede("A bob 1 [3][4]", 3s)) << t.schermo();
    EXPECT_TRUE(t.vede("B carla 0 [7][8]", 1s)) << t.schermo();
    EXPECT_TRUE(t.vede("tempo rimasto: 110 s", 1s)) << t.schermo();
    EXPECT_TRUE(t.vede("Tempo scaduto: vince bot-3", 1s)) << t.schermo();
    EXPECT_TRUE(t.pty.wait_screen_until(
        [](const testsupport::VirtualScreen& s) { return s.row(2 + 3).substr(5 + 2 * 4, 1) == "A"; }, 1s))
        << t.schermo();
    // bob moves: the next frame puts him on his new cell.
    server.send(feed, frame(2, 11, "in_corso", {"3 5 1 bob", "7 8 0 carla"}, "1 tempo 2 bot-3"));
    EXPECT_TRUE(t.pty.wait_screen_until(
        [](const testsupport::VirtualScreen& s) {
            return s.contains("A bob 1 [3][5]") && s.row(2 + 3).substr(5 + 2 * 5, 1) == "A" &&
                   s.row(2 + 3).substr(5 + 2 * 4, 1) == ".";
        },
        2s))
        << t.schermo();
    // No frame for more than two seconds: said on the status line.
    EXPECT_TRUE(t.vede("Il server non risponde", 4s)) << t.schermo();
    server.send(feed, frame(2, 14, "in_corso", {"3 5 1 bob"}, "1 tempo 2 bot-3"));
    EXPECT_TRUE(t.pty.wait_screen_until(
        [](const testsupport::VirtualScreen& s) { return !s.contains("Il server non risponde"); }, 2s))
        << t.schermo();
    // The standings from the same feed, then back to the menu, which lets the feed go.
    t.tasti("v");
    EXPECT_TRUE(t.vede("1 giocatori con almeno una vittoria", 3s)) << t.schermo();
    t.tasti("c");
    EXPECT_TRUE(t.vede("*   C) Exit            *", 3s)) << t.schermo();
    EXPECT_TRUE(server.closed(feed));
    t.tasti("c");
    EXPECT_EQ(server.read(0, 1), "c") << "the game's connection was left as it was";
    EXPECT_EQ(t.pty.wait_exit(5s), 0);
}

TEST(TesoroFeedFinto, WatchModeOnAServerWithoutAFeedSaysSo) {
    ScriptedServer server;
    Tesoro t(server.port(), conCasa());
    const int feed = apriGuarda(server, t);
    ASSERT_EQ(feed, 1);
    server.close_conn(feed);
    EXPECT_TRUE(t.vede("Il server non offre la partita", 3s)) << t.schermo();
    t.tasti("\033");
    EXPECT_TRUE(t.vede("*   C) Exit            *", 3s)) << t.schermo();
}

TEST(TesoroFeedFinto, ALateAnswerIsSaidOnTheStatusLineUntilItComes) {
    ScriptedServer server;
    Tesoro t(server.port(), conCasa());
    const int gioco = inPartita(server, t);
    ASSERT_EQ(gioco, 0);
    // The players list is asked for and not answered.
    ASSERT_EQ(server.read(gioco, 1), "i");
    const auto chiesto = std::chrono::steady_clock::now();
    ASSERT_TRUE(t.vede("Il server non risponde…", 5s)) << t.schermo();
    EXPECT_GE(std::chrono::steady_clock::now() - chiesto, 2s) << "said only once the answer is 2 s late";
    server.send(gioco, info("alice", 5, 5, '0'));
    EXPECT_TRUE(t.pty.wait_screen_until(
        [](const testsupport::VirtualScreen& s) {
            return !s.contains("Il server non risponde") && s.contains("alice 0 [5][5]");
        },
        3s))
        << t.schermo();
}

TEST(TesoroFeedFinto, GarbageOnTheFeedIsSkippedAndTheNextGoodFrameShows) {
    ScriptedServer server;
    Tesoro t(server.port(), conCasa());
    const int feed = apriGuarda(server, t);
    ASSERT_EQ(feed, 1);
    ASSERT_EQ(server.read(feed, 1), "o");
    server.send(feed, "tesoro-feed 1\n");
    // A line far too long, random bytes, frames that lie about their counts
    // or positions, a player off the map.
    ASSERT_TRUE(server.send(feed, std::string(300000, 'x') + "\n"));
    std::string rumore;
    unsigned stato = 12345;
    for (int k = 0; k < 200000; ++k) {
        stato = stato * 1103515245u + 12345u;
        rumore += static_cast<char>(stato >> 16);
    }
    ASSERT_TRUE(server.send(feed, rumore + "\n"));
    ASSERT_TRUE(server.send(feed, "partita 1 2 in_corso\ngiocatori 5\ng 1 1 0 solo\nclassifica 0 0\nfine\n"));
    ASSERT_TRUE(server.send(feed, "partita 1 2 in_corso\ngiocatori 1\ng 99 -4 0 fuori\nclassifica 0 0\nfine\n"));
    ASSERT_TRUE(server.send(feed, frame(1, 3, "in_corso", {"6 9 2 dopo"})));
    EXPECT_TRUE(t.vede("A dopo 2 [6][9]", 5s)) << t.schermo();
    EXPECT_FALSE(t.pty.screen().contains("fuori")) << t.schermo();
    t.tasti("c");
    EXPECT_TRUE(t.vede("*   C) Exit            *", 3s)) << t.schermo();
    t.tasti("c");
    EXPECT_EQ(t.pty.wait_exit(5s), 0);
}
