// The client against a scripted server in the test process: answers that the
// real server never sends (cut short, outside the map, refused re-login, a
// leftover next-match signal, a closed connection), to show how the client
// copes with each.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "client_helpers.h"
#include "scripted_server.h"

namespace {

using namespace cliente2e;
using testsupport::ScriptedServer;

constexpr const char* GIA_TROVATO_TESTO = "\033[1;31mIl tesoro è già stato Trovato\n\033[0m";

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// A client logged in on the fake server and showing its first map at (r, c).
struct Scena {
    ScriptedServer server;
    std::unique_ptr<Client> client;
    // Starts the client and has it send the login of "eva", which the
    // server reads; the reply is the caller's.
    void request_login() {
        client = std::make_unique<Client>(server.port());
        ASSERT_EQ(server.accept_one(), 0);
        client->menu();
        client->line("b");
        client->credentials("eva", "pw");
        ASSERT_EQ(server.read_line(0), "beva:pw\n");
    }
    void login(int r, int c, const std::string& spawn_split = "") {
        ASSERT_NO_FATAL_FAILURE(request_login());
        if (spawn_split.empty()) {
            EXPECT_TRUE(server.send(0, "y" + bytes({r, c, 'O'})));
        } else {
            EXPECT_TRUE(server.send(0, "y" + spawn_split));
            std::this_thread::sleep_for(200ms);
            EXPECT_TRUE(server.send(0, bytes({c, 'O'})));
        }
        const auto shown = client->map_position();
        ASSERT_EQ(shown, (std::array<int, 2>{r, c}));
    }
    void key(const std::string& k) { client->line(k); }
    // Logged in at (2, 3), one move, answered by the match-over notice.
    void partita_finita() {
        ASSERT_NO_FATAL_FAILURE(login(2, 3));
        key("s");
        EXPECT_EQ(server.read(0, 3), bytes({'s', 2, 3}));
        EXPECT_TRUE(server.send(0, "f"));
        ASSERT_TRUE(client->expect(GIA_TROVATO_TESTO));
    }
};

TEST(ClientFakeServer, PositionsOutsideTheMapAreNeverTaken) {
    Scena s;
    ASSERT_NO_FATAL_FAILURE(s.login(2, 2));
    struct Caso {
        char key;
        std::string reply;
        std::array<int, 2> after;
    };
    const Caso casi[] = {
        {'w', bytes({25, 3, ' '}), {2, 2}},   // row outside: dropped
        {'a', bytes({-1, -1, '#'}), {2, 2}},  // both outside: dropped
        {'d', bytes({2, 127, 'O'}), {2, 2}},
        {'w', bytes({0, 2, '#'}), {0, 2}},  // inside, target outside: taken, nothing marked
    };
    std::array<int, 2> cur{2, 2};
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.key);
        s.key(std::string(1, caso.key));
        // Every command carries the position the client holds.
        ASSERT_EQ(s.server.read(0, 3), bytes({caso.key, cur[0], cur[1]}));
        EXPECT_TRUE(s.server.send(0, caso.reply));
        cur = s.client->map_position();
        EXPECT_EQ(cur, caso.after);
    }
    // A "+" outside the map: its clue text is still read, so the next answer is not mixed with it.
    s.key("s");
    EXPECT_EQ(s.server.read(0, 3), bytes({'s', 0, 2}));
    EXPECT_TRUE(s.server.send(0, bytes({30, 30, '+'})));
    EXPECT_TRUE(s.server.send(0, "Il prossimo Indizio si trova in coordinate 4 4\n"));
    ASSERT_TRUE(s.client->expect("Il prossimo Indizio si trova in coordinate 4 4\npremere invio per continuare...\n"));
    s.key("");
    EXPECT_EQ(s.client->map_position(), (std::array<int, 2>{0, 2}));
    const std::string map = s.client->last_map();
    EXPECT_EQ(count_of(map, "\033[1;31m#\033[0m"), 0) << "nothing was marked";
    EXPECT_EQ(count_of(map, "\033[1;32m?\033[0m"), 0);
    s.key("c");
    EXPECT_EQ(s.server.read(0, 3), bytes({'c', 0, 2}));
    ASSERT_TRUE(s.client->expect(PAUSA));
    s.key("");
    s.client->menu();
    s.key("c");
    EXPECT_EQ(s.server.read(0, 1), "c");
    EXPECT_EQ(s.client->wait_exit(), 0);
}

TEST(ClientFakeServer, MessagesCutShortAreCompletedNotGuessed) {
    Scena s;
    // The spawn arrives as [3] and, later, [4, "O"].
    ASSERT_NO_FATAL_FAILURE(s.login(3, 4, bytes({3})));
    EXPECT_EQ(count_of(s.client->last_map(), "*"), 399);
    s.key("d");
    EXPECT_EQ(s.server.read(0, 3), bytes({'d', 3, 4}));
    EXPECT_TRUE(s.server.send(0, bytes({3})));
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(s.server.send(0, bytes({5, ' '})));
    EXPECT_EQ(s.client->map_position(), (std::array<int, 2>{3, 5}));
    // A time reply for 75 seconds in two pieces.
    s.key("t");
    EXPECT_EQ(s.server.read(0, 1), "t");
    EXPECT_TRUE(s.server.send(0, bytes({0x4B})));
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(s.server.send(0, bytes({0, 0, 0})));
    ASSERT_TRUE(
        s.client->expect("\033[1;32mTempo Trascorso :75(sec)\033[0m\033[1;31m\n\nTempo Rimanente :45(sec)\n\033[0m"));
    ASSERT_TRUE(s.client->expect(PAUSA));
    s.key("");
    EXPECT_EQ(s.client->map_position(), (std::array<int, 2>{3, 5}));
    s.key("\x03");
    EXPECT_EQ(s.client->wait_exit(), 0);
}

TEST(ClientFakeServer, UsersInfoFillingTheWholeBufferIsPrintedTerminated) {
    Scena s;
    ASSERT_NO_FATAL_FAILURE(s.login(1, 1));
    s.key("i");
    EXPECT_EQ(s.server.read(0, 1), "i");
    EXPECT_TRUE(s.server.send(0, std::string(5000, 'x')));
    ASSERT_TRUE(s.client->expect(std::string(5000, 'x') + PAUSA)) << s.client->pty.since(s.client->pos).size();
    s.key("");
    EXPECT_EQ(s.client->map_position(), (std::array<int, 2>{1, 1}));
    s.key("\x03");
    EXPECT_EQ(s.client->wait_exit(), 0);
}

// The automatic login after a match that the server refuses: the refusal is
// shown and the menu comes back, instead of waiting for a spawn that never comes.
TEST(ClientFakeServer, RefusedAutomaticLoginBringsTheMenuBack) {
    struct Caso {
        char refusal;
        const char* text;
    };
    const Caso casi[] = {{'g', "\033[1;31mLogin fallito utente già Online\n\033[0m"},
                         {'n', "\033[1;31mLogin fallito utente non registrato\n\033[0m"}};
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.refusal);
        Scena s;
        ASSERT_NO_FATAL_FAILURE(s.partita_finita());
        EXPECT_TRUE(s.server.send(0, "xx"));  // dropped while waiting for the next-match signal
        EXPECT_TRUE(s.server.send(0, "y"));
        ASSERT_TRUE(s.client->expect(PAUSA, 20s));
        s.key("");
        EXPECT_EQ(s.server.read_line(0), "beva:pw\n");
        EXPECT_TRUE(s.server.send(0, std::string(1, caso.refusal)));
        ASSERT_TRUE(s.client->expect(caso.text));
        ASSERT_TRUE(s.client->expect(PAUSA));
        s.key("");
        s.client->menu();
        s.key("c");
        EXPECT_EQ(s.server.read(0, 1), "c");
        EXPECT_EQ(s.client->wait_exit(), 0);
    }
}

// After the leave key the server may still send one next-match signal; it is
// never taken as the reply to the next front-desk request.
TEST(ClientFakeServer, LeftoverNextMatchSignalIsNotAFrontDeskReply) {
    struct Caso {
        const char* nome;
        bool before_request;  // the "y" is already waiting when the request goes out
        char choice;
        std::string answer;  // what follows the leftover "y"
        const char* shown;
    };
    const Caso casi[] = {
        {"login refused, y late", false, 'b', "n", "Login fallito utente non registrato"},
        {"login refused, y early", true, 'b', "n", "Login fallito utente non registrato"},
        {"login accepted, y late", false, 'b', "y" + bytes({6, 7, 'O'}), "Ti trovi in Posizione [6][7]"},
        {"registration refused, y late", false, 'a', "n", "Il Nickname è gia stato usato"},
        {"registration accepted, y early", true, 'a', "y", "Registrazione avvenuta con Successo"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Scena s;
        ASSERT_NO_FATAL_FAILURE(s.login(2, 3));
        s.key("c");
        EXPECT_EQ(s.server.read(0, 3), bytes({'c', 2, 3}));
        ASSERT_TRUE(s.client->expect(PAUSA));
        if (caso.before_request) {
            EXPECT_TRUE(s.server.send(0, "y"));
        }
        s.key("");
        s.client->menu();
        s.key(std::string(1, caso.choice));
        s.client->credentials("eva", "pw");
        EXPECT_EQ(s.server.read_line(0), std::string(1, caso.choice) + "eva:pw\n");
        if (!caso.before_request) {
            EXPECT_TRUE(s.server.send(0, "y"));
        }
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(s.server.send(0, caso.answer));
        ASSERT_TRUE(s.client->expect(caso.shown)) << s.client->pty.since(s.client->pos);
        s.key("\x03");
        EXPECT_EQ(s.client->wait_exit(), 0);
    }
}

// After the match-over notice the client waits for the next-match signal
// however late it comes (the hand-over may wait for another player idling in
// the game), and only then pauses and logs in again.
TEST(ClientFakeServer, ALateNextMatchSignalIsWaitedFor) {
    Scena s;
    ASSERT_NO_FATAL_FAILURE(s.partita_finita());
    // Well past the usual pause of 4 seconds: no pause shown, nothing sent.
    EXPECT_FALSE(s.client->expect(PAUSA, 10s)) << s.client->pty.since(s.client->pos);
    EXPECT_EQ(s.server.read(0, 1, 10ms), "");
    EXPECT_TRUE(s.server.send(0, "y"));
    ASSERT_TRUE(s.client->expect(PAUSA, 20s));
    s.key("");
    EXPECT_EQ(s.server.read_line(0), "beva:pw\n");
    EXPECT_TRUE(s.server.send(0, "n"));
    ASSERT_TRUE(s.client->expect("Login fallito utente non registrato"));
    ASSERT_TRUE(s.client->expect(PAUSA));
    s.key("");
    s.client->menu();
    s.key("c");
    EXPECT_EQ(s.server.read(0, 1), "c");
    EXPECT_EQ(s.client->wait_exit(), 0);
}

// After the match-over notice the client asks the feed on a connection of its
// own how the match ended, and prints one line under the notice only when a
// frame tells the outcome of the match just over: a feed that is closed,
// silent, foreign, refused, about another match or a flood adds nothing,
// and the game's connection carries nothing new either way.
TEST(ClientFakeServer, TheLineUnderTheNoticeComesOnlyFromAFeedThatTellsIt) {
    const std::string testa = "tesoro-feed 1\n";
    const std::string frame_dopo = "partita 6 0 in_corso\ngiocatori 0\nesito 5 tempo 2 zoe\nclassifica 0 0\nfine\n";
    const std::string frame_altra = "partita 6 30 in_corso\ngiocatori 0\nesito 3 tesoro 4 ada\nclassifica 0 0\nfine\n";
    struct Caso {
        const char* nome;
        std::string risposta;  // what the fake feed sends before closing
        bool chiudi;           // closes at once after it (else it stays silent)
        const char* riga;      // the line expected; nullptr: nothing at all
        bool inonda = false;   // then sends frames of another match without a pause
    };
    const std::vector<Caso> casi = {
        {"closed", "", true, nullptr},
        {"silent", "", false, nullptr},
        {"not a feed", "y", true, nullptr},
        {"refused", testa + "rifiutato troppi-osservatori\n", true, nullptr},
        {"another match", testa + frame_altra, false, nullptr},
        {"a flood", testa, false, nullptr, true},
        {"the match just over", testa + frame_dopo, true,
         "\033[1;33mTempo scaduto: nessuno ha trovato il tesoro, ha vinto zoe con 2 indizi.\n\033[0m"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Scena s;
        ASSERT_NO_FATAL_FAILURE(s.partita_finita());
        const std::size_t dopo_avviso = s.client->pos;
        const int feed = s.server.accept_fd();
        ASSERT_GE(feed, 0) << "no second connection";
        char richiesta[8] = {};
        pollfd p{feed, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 10000), 1);
        EXPECT_EQ(::recv(feed, richiesta, sizeof richiesta, 0), 1);
        EXPECT_EQ(richiesta[0], 'o');
        if (!caso.risposta.empty()) ::send(feed, caso.risposta.data(), caso.risposta.size(), MSG_NOSIGNAL);
        if (caso.chiudi) close(feed);
        // Until the client closes the feed, or at most half a minute.
        struct Filo {
            std::thread t;
            ~Filo() {
                if (t.joinable()) t.join();
            }
        } inondazione;
        if (caso.inonda) {
            inondazione.t = std::thread([feed, &frame_altra] {
                std::string molti;
                while (molti.size() < 64 * 1024) molti += frame_altra;
                const auto fine = std::chrono::steady_clock::now() + 30s;
                while (std::chrono::steady_clock::now() < fine &&
                       ::send(feed, molti.data(), molti.size(), MSG_NOSIGNAL) > 0) {
                }
            });
        }
        EXPECT_TRUE(s.server.send(0, "y"));
        ASSERT_TRUE(s.client->expect(PAUSA, 40s));
        const std::string mostrato = s.client->pty.since(dopo_avviso);
        if (caso.riga != nullptr) {
            EXPECT_NE(mostrato.find(caso.riga), std::string::npos) << mostrato;
        } else {
            EXPECT_EQ(mostrato.find("vinto"), std::string::npos) << mostrato;
            EXPECT_EQ(mostrato.find("Tempo scaduto"), std::string::npos) << mostrato;
        }
        EXPECT_EQ(s.server.read(0, 1, 10ms), "") << "nothing more on the game's connection";
        if (!caso.chiudi) close(feed);
    }
}

// A next-match signal already waiting when the next request goes out is
// dropped before the request: an answer that comes later than the client's
// short wait for a second reply is still the one shown.
TEST(ClientFakeServer, LeftoverSignalIsDroppedBeforeASlowlyAnsweredRequest) {
    Scena s;
    ASSERT_NO_FATAL_FAILURE(s.login(2, 3));
    s.key("c");
    EXPECT_EQ(s.server.read(0, 3), bytes({'c', 2, 3}));
    ASSERT_TRUE(s.client->expect(PAUSA));
    EXPECT_TRUE(s.server.send(0, "y"));
    std::this_thread::sleep_for(200ms);
    s.key("");
    s.client->menu();
    s.key("a");
    s.client->credentials("eva", "pw");
    EXPECT_EQ(s.server.read_line(0), "aeva:pw\n");
    std::this_thread::sleep_for(3s);  // longer than the client's wait for a second reply
    EXPECT_TRUE(s.server.send(0, "n"));
    ASSERT_TRUE(s.client->expect("Il Nickname è gia stato usato")) << s.client->pty.since(s.client->pos);
    s.key("\x03");
    EXPECT_EQ(s.client->wait_exit(), 0);
}

// A server that closes the connection while the client waits for an answer.
TEST(ClientFakeServer, ClosedConnectionDuringAReadReportsOffline) {
    {
        SCOPED_TRACE("front-desk reply");
        Scena s;
        ASSERT_NO_FATAL_FAILURE(s.request_login());
        s.server.close_conn(0);
        ASSERT_TRUE(s.client->expect(OFFLINE));
        EXPECT_EQ(s.client->wait_exit(), 0);
    }
    {
        SCOPED_TRACE("wait for the next-match signal");
        Scena s;
        ASSERT_NO_FATAL_FAILURE(s.login(4, 4));
        s.key("w");
        EXPECT_EQ(s.server.read(0, 3), bytes({'w', 4, 4}));
        EXPECT_TRUE(s.server.send(0, "v"));
        ASSERT_TRUE(s.client->expect("Complimenti Hai Vinto !!!"));
        s.server.close_conn(0);
        ASSERT_TRUE(s.client->expect(OFFLINE, 15s));
        EXPECT_EQ(s.client->wait_exit(), 0);
    }
}

// Which handler runs when no map is on the screen: after the login reply but
// before the spawn it is the menu's (only "l" is sent); during the wait for
// the next-match signal it is the game's (the leave command, then "l").
TEST(ClientFakeServer, SignalsWhileNoMapIsShown) {
    {
        SCOPED_TRACE("before the first map");
        Scena s;
        ASSERT_NO_FATAL_FAILURE(s.request_login());
        EXPECT_TRUE(s.server.send(0, "y"));
        ASSERT_TRUE(s.client->expect("Adesso puoi iniziare a giocare!"));
        s.client->key("\x03");
        ASSERT_TRUE(s.client->expect(USCITA_FORZATA));
        EXPECT_EQ(s.server.read(0, 3, 5s), "l");
        EXPECT_EQ(s.client->wait_exit(), 0);
    }
    {
        SCOPED_TRACE("waiting for the next match");
        Scena s;
        ASSERT_NO_FATAL_FAILURE(s.login(7, 8));
        s.key("a");
        EXPECT_EQ(s.server.read(0, 3), bytes({'a', 7, 8}));
        EXPECT_TRUE(s.server.send(0, bytes({7, 7, ' '})));
        EXPECT_EQ(s.client->map_position(), (std::array<int, 2>{7, 7}));
        s.key("a");
        EXPECT_EQ(s.server.read(0, 3), bytes({'a', 7, 7}));
        EXPECT_TRUE(s.server.send(0, "f"));
        ASSERT_TRUE(s.client->expect(GIA_TROVATO_TESTO));
        s.client->key("\x03");
        ASSERT_TRUE(s.client->expect(USCITA_FORZATA));
        EXPECT_EQ(s.server.read(0, 4, 5s), bytes({'c', 7, 7}) + "l");
        EXPECT_EQ(s.client->wait_exit(), 0);
    }
}

// The texts typed at the prompts travel as typed: empty, with colons in the
// password, with blanks, or of the longest length that fits, 255 characters.
TEST(ClientFakeServer, RequestsCarryTheTextsAsTyped) {
    ScriptedServer server;
    Client client(server.port());
    ASSERT_EQ(server.accept_one(), 0);
    struct Caso {
        std::string nick_line, pwd_line, request;
    };
    const Caso casi[] = {
        {"", "", "a:\n"},
        {"ada", "a:b::c", "aada:a:b::c\n"},
        {" spazi ", " ", "a spazi : \n"},
        {std::string(255, 'n'), std::string(255, 'p'),
         "a" + std::string(255, 'n') + ":" + std::string(255, 'p') + "\n"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.request);
        client.menu();
        client.line("a");
        client.credentials(caso.nick_line, caso.pwd_line);
        EXPECT_EQ(server.read_line(0), caso.request);
        EXPECT_TRUE(server.send(0, "n"));
        ASSERT_TRUE(client.expect(PAUSA));
        client.line("");
    }
    client.menu();
    client.line("c");
    EXPECT_EQ(server.read(0, 1), "c");
    EXPECT_EQ(client.wait_exit(), 0);
}

// A nickname holding ":" (the server would take what follows it for the
// password) and a nickname or password longer than the 255 characters the
// client holds are refused at once, with the reason, for a new account and
// for a login alike; nothing is sent, and the rest of a long line is dropped
// instead of becoming the password.
TEST(ClientFakeServer, NicknameWithColonAndOverlongTextsAreRefusedBeforeSending) {
    ScriptedServer server;
    Client client(server.port());
    ASSERT_EQ(server.accept_one(), 0);
    const std::string due_punti =
        "\033[1;31mIl Nickname non può contenere \":\", verrai indirizzato alla schermata iniziale\n\033[0m";
    const std::string nick_lungo =
        "\033[1;31mIl Nickname è troppo lungo (massimo 255 byte), verrai indirizzato alla schermata iniziale\n\033[0m";
    const std::string pwd_lunga =
        "\033[1;31mLa Password è troppo lunga (massimo 255 byte), verrai indirizzato alla schermata iniziale\n\033[0m";
    struct Caso {
        const char* nome;
        const char* scelta;
        std::string nick;
        std::optional<std::string> pwd;  // asked for only when the nickname passed
        std::string testo;
    };
    const Caso casi[] = {
        {"colon, new account", "a", "carl:x", std::nullopt, due_punti},
        {"colon alone, login", "b", ":", std::nullopt, due_punti},
        {"nickname of 256", "a", std::string(256, 'n'), std::nullopt, nick_lungo},
        {"nickname of 300 with a colon after 255", "b", std::string(255, 'n') + "X:resto:della:riga", std::nullopt,
         nick_lungo},
        {"password of 256", "a", "ada", std::string(256, 'p'), pwd_lunga},
        {"password of 400, login", "b", "ada", std::string(400, 'p'), pwd_lunga},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        client.menu();
        client.line(caso.scelta);
        ASSERT_TRUE(client.expect("Nickname : "));
        client.line(caso.nick);
        if (caso.pwd) {
            ASSERT_TRUE(client.expect("\nPassword : "));
            client.line(*caso.pwd);
        }
        ASSERT_TRUE(client.expect(caso.testo + PAUSA)) << client.pty.since(client.pos);
        EXPECT_EQ(client.pty.since(client.pos).find("Password : "), std::string::npos);
        client.line("");
        EXPECT_TRUE(server.read(0, 1, 300ms).empty()) << "nothing is sent for a refused text";
    }
    // The first bytes the server ever gets are those of the next valid request.
    client.menu();
    client.line("a");
    client.credentials("ada", "pw");
    EXPECT_EQ(server.read_line(0), "aada:pw\n");
    EXPECT_TRUE(server.send(0, "y"));
    ASSERT_TRUE(client.expect("Registrazione avvenuta con Successo"));
    client.line("");
    client.menu();
    client.line("c");
    EXPECT_EQ(server.read(0, 1), "c");
    EXPECT_EQ(client.wait_exit(), 0);
}

// A spawn that is not a cell of the map leaves nothing to play on: the client
// says it cannot understand the server and ends, writing nothing into its map.
// A spawn cut short by the end of the connection is a server gone away.
TEST(ClientFakeServer, UnusableSpawnEndsTheClient) {
    struct Caso {
        const char* nome;
        std::string spawn;
        bool close_after;
        const char* shown;
        int status;
    };
    const Caso casi[] = {
        {"row outside", bytes({30, 2, 'O'}), false, "Impossibile comunicare con il server\n: ", 1},
        {"negative column", bytes({2, -5, 'O'}), false, "Impossibile comunicare con il server\n: ", 1},
        {"cut short, then closed", bytes({4}), true, OFFLINE, 0},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Scena s;
        ASSERT_NO_FATAL_FAILURE(s.request_login());
        EXPECT_TRUE(s.server.send(0, "y" + caso.spawn));
        if (caso.close_after) {
            std::this_thread::sleep_for(200ms);
            s.server.close_conn(0);
        }
        ASSERT_TRUE(s.client->expect(caso.shown));
        EXPECT_EQ(s.client->wait_exit(), caso.status);
        EXPECT_EQ(s.client->pty.output().find("Ti trovi in Posizione"), std::string::npos);
    }
}

}  // namespace
