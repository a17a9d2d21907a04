// The front desk of a connection: registration, login, exit, their replies,
// their log lines and what the account file holds afterwards.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <latch>

#include "match_helpers.h"

using namespace testsupport;

namespace {

// A server whose working directory already holds this account file.
std::unique_ptr<ServerProcess> server_with_accounts(const std::string& contents, std::string* dir) {
    *dir = make_temp_dir();
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // before the server starts. Binary mode keeps NUL and non-ASCII bytes as given.
    std::ofstream(*dir + "/utenti.txt", std::ios::binary) << contents;
    return std::make_unique<ServerProcess>(*dir);
}

// Declare it before the server in a test: locals are destroyed in reverse order, so the server is
// gone before its directory is removed. The error_code overload keeps a failed removal from
// throwing out of the destructor.
struct DirCleaner {
    std::string dir;
    ~DirCleaner() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Lines of log added after before (before must be a prefix of after).
std::string added(const std::string& before, const std::string& after) { return after.substr(before.size()); }

// Runs fn(i) on n threads that start together; returns the results in order.
template <typename Fn>
std::vector<char> at_once(int n, Fn fn) {
    // One char per thread, written without a lock because distinct elements are distinct objects.
    // A vector<bool> would pack them into shared words and make those writes race.
    std::vector<char> results(static_cast<std::size_t>(n), 0);
    std::latch start(n);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            // Blocks until all n threads have arrived, so the time spent creating threads does not
            // spread the calls out.
            start.arrive_and_wait();
            results[static_cast<std::size_t>(i)] = fn(i);
        });
    // The threads hold references to results, start and fn, so they must all end before this
    // function returns.
    for (auto& t : threads) t.join();
    return results;
}

}  // namespace

TEST(Registration, NewNicknameOnceThenRefusedWithTheFileUnchanged) {
    ServerProcess server;
    ProtocolClient c(server.port());
    EXPECT_EQ(c.registra("anna", "pw"), 'y');
    const std::string accounts = server.accounts();
    // rfind with position 0 can match only at the start, so this checks that the file begins with
    // the nickname.
    EXPECT_EQ(accounts.rfind("anna:", 0), 0u);
    EXPECT_EQ(count_of(accounts, "\n"), 1);
    EXPECT_TRUE(wait_for_line(server, "Nuovo utente registrato con anna in data : " + kData, 5s)) << server.log();

    // The second attempt uses another password, so a server that overwrote the account would show
    // up in the file comparison below.
    EXPECT_EQ(c.registra("anna", "altra"), 'n');
    EXPECT_EQ(server.accounts(), accounts);
    EXPECT_TRUE(wait_for_line(server, "Impossibile registrare l'utente con anna in data : " + kData, 5s))
        << server.log();
}

TEST(Registration, NicknamesDifferingInCaseAreTwoAccounts) {
    ServerProcess server;
    ProtocolClient c(server.port());
    EXPECT_EQ(c.registra("Anna", "uno"), 'y');
    EXPECT_EQ(c.registra("anna", "due"), 'y');
    // Each account is tried with the password of "Anna": "anna" must fail with it and "Anna" must
    // pass. A lookup that ignored case could not give both results.
    EXPECT_EQ(c.login("anna", "uno"), 'n');
    EXPECT_EQ(c.login("Anna", "uno"), 'y');
    // The first connection is in the game once its login succeeds, so the other account needs a
    // connection of its own.
    ProtocolClient d(server.port());
    EXPECT_EQ(d.login("anna", "due"), 'y');
}

// Nicknames and passwords that no new account may have; accounts already in
// the file under such nicknames keep logging in.
TEST(Registration, NicknamesThatLookLikeOthersOrNothingAreRefusedButOldAccountsStillLogIn) {
    DirCleaner cleaner;
    // Three old accounts with nicknames that registration now refuses: an empty one, one with a
    // leading blank and one ending in a zero-width space.
    auto server = server_with_accounts(":vuoto\n alice:spazio\nbob\xe2\x80\x8b:largo\n", &cleaner.dir);
    const std::string accounts = server->accounts();
    ProtocolClient c(server->port());
    struct Caso {
        const char* nome;
        std::string nick, pwd;
    };
    // Some literals are split in two because a hex escape takes every hex digit that follows: in
    // "\x8bce" the letters c and e would become part of the escape. The split ends it after 8b.
    const Caso casi[] = {
        {"empty nickname", "", "pw"},
        {"empty password", "carla", ""},
        {"blank first", " alice", "pw"},
        {"blank last", "alice ", "pw"},
        {"blanks only", "   ", "pw"},
        {"no-break space last", "alice\xc2\xa0", "pw"},
        {"zero-width space",
         "ali\xe2\x80\x8b"
         "ce",
         "pw"},
        {"right-to-left override",
         "\xe2\x80\xae"
         "ecila",
         "pw"},
        {"byte-order mark",
         "\xef\xbb\xbf"
         "alice",
         "pw"},
        {"line separator",
         "ali\xe2\x80\xa8"
         "ce",
         "pw"},
        {"paragraph separator",
         "ali\xe2\x80\xa9"
         "ce",
         "pw"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        EXPECT_EQ(c.registra(caso.nick, caso.pwd), 'n');
        EXPECT_TRUE(wait_for_line(*server, "Impossibile registrare l'utente con .* in data : " + kData, 5s));
    }
    // Compared with the copy taken before the loop, so one refused request that still wrote
    // something is enough to fail.
    EXPECT_EQ(server->accounts(), accounts);
    // Inner blanks and letters from other scripts are fine.
    EXPECT_EQ(c.registra("alice in wonderland", "pw"), 'y');
    // The first letter is the Cyrillic one that looks like a Latin a. The nickname is accepted
    // although it reads like "alice"; no split is needed here since l is not a hex digit.
    EXPECT_EQ(c.registra("\xd0\xb0lice", "pw"), 'y');
    for (const auto& [nick, pwd] :
         {std::pair<std::string, std::string>{"", "vuoto"}, {" alice", "spazio"}, {"bob\xe2\x80\x8b", "largo"}}) {
        SCOPED_TRACE("'" + nick + "'");
        ProtocolClient d(server->port());
        EXPECT_EQ(d.login(nick, pwd), 'y') << nick;
        EXPECT_TRUE(d.read_pos().ok);
    }
}

TEST(Registration, SameNicknameAtTheSameMomentIsCreatedOnce) {
    ServerProcess server;
    constexpr int kClients = 8;
    std::vector<std::unique_ptr<ProtocolClient>> clients;
    // The connections are opened beforehand, so the threads compete on the registration request
    // alone.
    for (int i = 0; i < kClients; ++i) clients.push_back(std::make_unique<ProtocolClient>(server.port()));
    auto replies = at_once(kClients, [&](int i) {
        return clients[static_cast<std::size_t>(i)]->registra("doppio", "pw" + std::to_string(i));
    });
    EXPECT_EQ(std::count(replies.begin(), replies.end(), 'y'), 1);
    EXPECT_EQ(std::count(replies.begin(), replies.end(), 'n'), kClients - 1);
    EXPECT_EQ(count_of(server.accounts(), "doppio:"), 1);
}

TEST(Passwords, AreStoredAsSaltedHashesAndStillLogIn) {
    ServerProcess server;
    ProtocolClient c(server.port());
    ASSERT_EQ(c.registra("fabio", "segretissima"), 'y');
    ASSERT_EQ(c.registra("gina", "segretissima"), 'y');
    const std::string accounts = server.accounts();
    EXPECT_EQ(accounts.find("segretissima"), std::string::npos) << accounts;
    // The whole line must match: a nickname, one colon, then a hash starting with $y$ and made
    // only of the listed characters. Inside the raw string, \n is read by the regex as a newline.
    const std::regex line(R"(([a-z]+):(\$y\$[./A-Za-z0-9$]+)\n)");
    std::smatch m1, m2;
    // Just past the first newline. With no newline at all, npos + 1 wraps to 0, first is empty and
    // the match below fails.
    const auto split = accounts.find('\n') + 1;
    const std::string first = accounts.substr(0, split), second = accounts.substr(split);
    ASSERT_TRUE(std::regex_match(first, m1, line)) << accounts;
    ASSERT_TRUE(std::regex_match(second, m2, line)) << accounts;
    EXPECT_NE(m1[2].str(), m2[2].str()) << "the same password must hash differently under two salts";
    EXPECT_EQ(c.login("fabio", "segretissim"), 'n');
    EXPECT_EQ(c.login("fabio", "segretissima"), 'y');
}

TEST(Passwords, PasswordWithColonsTravelsWhole) {
    ServerProcess server;
    ProtocolClient c(server.port());
    ASSERT_EQ(c.registra("bob", "a:b:c"), 'y');
    EXPECT_EQ(server.accounts().rfind("bob:", 0), 0u);
    // The shorter passwords must fail: if the password were cut at its first or second inner colon
    // on both paths, "a" or "a:b" would log in.
    EXPECT_EQ(c.login("bob", "a"), 'n');
    EXPECT_EQ(c.login("bob", "a:b"), 'n');
    EXPECT_EQ(c.login("bob", "a:b:c"), 'y');
}

TEST(Passwords, HandWrittenClearPasswordLogsInWithExactlyThatPassword) {
    DirCleaner cleaner;
    auto server = server_with_accounts("carla:segreta\n", &cleaner.dir);
    ProtocolClient c(server->port());
    for (const char* wrong : {"segret", "segretaa", "Segreta", ""}) EXPECT_EQ(c.login("carla", wrong), 'n') << wrong;
    EXPECT_EQ(c.login("carla", "segreta"), 'y');
    EXPECT_TRUE(c.read_pos().ok);
}

TEST(Passwords, LineEndingInNulIsStillFound) {
    DirCleaner cleaner;
    // The length is explicit because a plain C string would end at the NUL: 9 bytes of dario's
    // entry, the NUL, 8 of erin's and the newline make 19.
    auto server = server_with_accounts(std::string("dario:pw1\0erin:pw2\n", 19), &cleaner.dir);
    ProtocolClient d(server->port());
    EXPECT_EQ(d.login("dario", "pw1"), 'y');
    ProtocolClient e(server->port());
    EXPECT_EQ(e.login("erin", "pw2"), 'y');
}

TEST(Login, OutcomesAndTheirLogLines) {
    ServerProcess server;
    ASSERT_TRUE(registra_su_porta(server.port(), "carlo", "giusta"));
    ProtocolClient c(server.port());
    // Both connection lines must be in the log before the copy below is taken; a late one would
    // count as a third line in the difference.
    ASSERT_TRUE(server.wait_for_log("Nuova Connessione Da", 5s, 2));

    std::string before = server.log();
    EXPECT_EQ(c.login("carlo", "sbagliata"), 'n');
    // The server is expected to write this line even though the password was wrong; the failure
    // has a line of its own.
    ASSERT_TRUE(wait_for_line(server, "L'utente carlo si e' connesso in data : " + kData, 5s));
    std::string diff = added(before, server.log());
    EXPECT_EQ(lines_matching(diff, "L'utente carlo si e' connesso in data : " + kData), 1);
    EXPECT_EQ(lines_matching(diff, "Login fallito da 127\\.0\\.0\\.1 in data : " + kData + " con carlo"), 1) << diff;
    EXPECT_EQ(count_of(diff, "\n"), 2) << "a wrong password leaves these two lines only: " << diff;

    EXPECT_EQ(c.login("nessuno", "giusta"), 'n');
    EXPECT_EQ(c.login("carlo", "giusta"), 'y');
    EXPECT_TRUE(c.read_pos().ok);

    // Already in the game: "g" whatever the password, with its own line.
    ProtocolClient d(server.port());
    // The connection c is still open and playing as carlo, which is what makes these two attempts
    // get "g" and not "y" or "n".
    EXPECT_EQ(d.login("carlo", "giusta"), 'g');
    EXPECT_EQ(d.login("carlo", "sbagliata"), 'g');
    EXPECT_TRUE(wait_for_line(
        server, "Impossibile effettuare il login l'utente \xC3\xA8 gia loggato con carlo in data : " + kData, 5s, 2))
        << server.log();
}

TEST(Login, MalformedRequestsAreRefused) {
    ServerProcess server;
    ASSERT_TRUE(registra_su_porta(server.port(), "gino", "pw"));
    ProtocolClient c(server.port());
    // In order: no final newline, bytes after the newline, no colon, and a doubled newline. The
    // valid login after the loop shows that the same connection remains usable.
    for (const std::string& request :
         {std::string("bgino:pw"), std::string("bgino:pw\nxx"), std::string("bgino"), std::string("bgino:pw\n\n")}) {
        SCOPED_TRACE(request);
        ASSERT_TRUE(c.send_raw(request));
        EXPECT_EQ(c.read_exact(1), "n") << request;
    }
    EXPECT_EQ(c.login("gino", "pw"), 'y');
}

TEST(Login, SameNicknameAtTheSameMomentGetsInOnce) {
    ServerProcess server;
    ASSERT_TRUE(registra_su_porta(server.port(), "gemello", "pw"));
    constexpr int kClients = 8;
    std::vector<std::unique_ptr<ProtocolClient>> clients;
    for (int i = 0; i < kClients; ++i) clients.push_back(std::make_unique<ProtocolClient>(server.port()));
    auto replies = at_once(kClients,
                           [&](int i) { return clients[static_cast<std::size_t>(i)]->login("gemello", "pw"); });
    EXPECT_EQ(std::count(replies.begin(), replies.end(), 'y'), 1);
    // The losers must get "g", not "n": their password is right and the nickname is merely taken.
    EXPECT_EQ(std::count(replies.begin(), replies.end(), 'g'), kClients - 1);
}

TEST(Login, FirstLoginsAtTheSameMomentStartOneMap) {
    ServerProcess server;
    constexpr int kClients = 8;
    // Accounts are made one after the other, so that only the first logins happen together.
    for (int i = 0; i < kClients; ++i) ASSERT_TRUE(registra_su_porta(server.port(), "primo" + std::to_string(i), "pw"));
    std::vector<std::unique_ptr<ProtocolClient>> clients;
    for (int i = 0; i < kClients; ++i) clients.push_back(std::make_unique<ProtocolClient>(server.port()));
    auto replies = at_once(kClients, [&](int i) {
        return clients[static_cast<std::size_t>(i)]->login("primo" + std::to_string(i), "pw");
    });
    EXPECT_EQ(std::count(replies.begin(), replies.end(), 'y'), kClients);
    // A set keeps one copy of equal cells, so its size reaches kClients only if every player
    // starts somewhere different.
    std::set<std::pair<int, int>> cells;
    for (auto& c : clients) {
        auto pos = c->read_pos();
        ASSERT_TRUE(pos.ok);
        cells.insert({pos.r, pos.c});
    }
    EXPECT_EQ(cells.size(), static_cast<std::size_t>(kClients)) << "two players spawned on one cell";
    // The checks below look for things that must not appear, so a second map or clock first gets
    // time to show itself.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(count_of(server.log(), "Nuova mappa generata in data "), 1);
    EXPECT_EQ(count_of(server.out(), "\n1\n"), 0) << "two clocks are counting";
}

// One way for a connection to end before login. The line is a pattern without its date, which the
// test appends, and the name becomes part of the test's name, so it must be unique and
// alphanumeric.
struct Ending {
    const char* name;
    std::string request;  // empty: the client closes without sending anything
    std::string line;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the object's
// raw bytes.
void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class EndOfConnection : public testing::TestWithParam<Ending> {};

TEST_P(EndOfConnection, LogsItsLineAnswersNothingAndCloses) {
    ServerProcess server;
    ProtocolClient c(server.port());
    if (GetParam().request.empty()) {
        // Only the sending side is closed; the reads below still need the other direction.
        c.close_write();
    } else {
        ASSERT_TRUE(c.send_raw(GetParam().request));
    }
    EXPECT_TRUE(wait_for_line(server, GetParam().line + kData, 5s)) << server.log();
    // An empty result may also mean that the two seconds ran out, so eof() is checked next to tell
    // a closed connection from a silent one.
    EXPECT_EQ(c.read_some(16, 2s), "");
    EXPECT_TRUE(c.eof()) << "the handler must close its connection when it ends";
    EXPECT_TRUE(server.running());
    // The two counts are added because each case logs one kind of line or the other; a sum of 1
    // also rules out an ending logged twice.
    EXPECT_EQ(count_of(server.log(), "Errore di comunicazione") + count_of(server.log(), "Utente non loggato"), 1);
}

INSTANTIATE_TEST_SUITE_P(FrontDesk, EndOfConnection,
                         testing::Values(Ending{"Exit", "c", "Utente non loggato disconnesso in Data "},
                                         Ending{"AbnormalExit", "l",
                                                "Utente non loggato disconnesso in maniera anomala in Data "},
                                         Ending{"UnknownCode", "xyz", "Errore di comunicazione con client in Data "},
                                         Ending{"EndOfStream", "", "Errore di comunicazione con client in Data "}),
                         [](const testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

TEST(Registration, RequestOfExactly1024BytesIsReadWhole) {
    ServerProcess server;
    const std::string nick(510, 'k');
    const std::string pwd(511, 'p');  // "a" + nick + ":" + pwd + "\n" = 1024 bytes
    ASSERT_EQ(1 + nick.size() + 1 + pwd.size() + 1, 1024u);
    ProtocolClient c(server.port());
    EXPECT_EQ(c.registra(nick, pwd), 'y');
    // This password is one byte short (510 instead of 511). As all its letters are equal, it would
    // be accepted if registration had lost the last byte.
    EXPECT_EQ(c.login(nick, pwd.substr(1)), 'n');
    EXPECT_EQ(c.login(nick, pwd), 'y');
}
