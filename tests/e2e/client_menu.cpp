// The client's start-up, menu and account screens against the real server.
#include <csignal>

#include "client_helpers.h"
#include "scripted_server.h"

namespace {

using namespace cliente2e;
using testsupport::ServerProcess;

// The usage text, status 1, and no system error after it: nothing failed
// but the command line, so there is no ": Success" to tell.
void expect_usage_alone(Client& c) {
    const std::string uso = "\033[1;31mError : Man = ./client ip(xxx.xxx.xxx) port(5XXX)\n\033[0m";
    EXPECT_TRUE(c.expect(uso, 10s)) << c.pty.output();
    EXPECT_EQ(c.wait_exit(), 1);
    const std::string out = c.pty.output();
    EXPECT_EQ(out.find(uso + ":"), std::string::npos) << out;
    EXPECT_EQ(out.find("Success"), std::string::npos) << out;
}

TEST(ClientStart, WrongArgumentCountIsAUsageErrorWithStatusOne) {
    const std::vector<std::vector<std::string>> casi = {
        {CLIENT_BIN}, {CLIENT_BIN, "127.0.0.1"}, {CLIENT_BIN, "127.0.0.1", "5000", "x"}};
    for (const auto& argv : casi) {
        SCOPED_TRACE(argv.size());
        Client c(argv);
        expect_usage_alone(c);
    }
}

TEST(ClientStart, UnknownHostIsOneLineAndStatusOne) {
    Client c({CLIENT_BIN, "host-che-non-esiste.invalid", "5000"});
    EXPECT_EQ(c.wait_exit(20s), 1);
    const std::string out = c.pty.output();
    EXPECT_NE(out.find("ERROR : Host host-che-non-esiste.invalid sconosciuto"), std::string::npos) << out;
    EXPECT_EQ(count_of(out, "\n"), 1) << out;
}

// The connect's report keeps its text and the system's reason, and the next
// line says where the client tried and what to check.
TEST(ClientStart, NoServerOnThePortIsAConnectErrorNamingHostAndPort) {
    // Port 1 is closed here.
    Client c({CLIENT_BIN, "127.0.0.1", "1"});
    EXPECT_TRUE(c.expect("\033[1;31mERROR : Connect\n\033[0m: Connection refused\n", 10s)) << c.pty.output();
    EXPECT_TRUE(
        c.expect("Nessun server raggiungibile su 127.0.0.1 porta 1: controllare che il server sia avviato", 10s))
        << c.pty.output();
    EXPECT_EQ(c.wait_exit(), 1);
}

// A port that is not 1 to 65535 in plain digits is a usage error, as a wrong
// argument count is, and the client connects nowhere: texts that a lenient
// reading would have turned into the listening port connect to nothing.
TEST(ClientStart, BadPortIsAUsageErrorAndConnectsNowhere) {
    // Whatever connects to this port stays queued there, even after the
    // client that made the connection has gone.
    testsupport::ScriptedServer ascolto;
    const std::string p = std::to_string(ascolto.port());
    const std::vector<std::vector<std::string>> casi = {{"127.0.0.1", "abc"},
                                                        {"127.0.0.1", ""},
                                                        {"127.0.0.1", "0"},
                                                        {"127.0.0.1", "65536"},
                                                        {"127.0.0.1", "70000"},
                                                        {"127.0.0.1", "99999"},
                                                        {"127.0.0.1", "-1"},
                                                        {"127.0.0.1", "-" + p},
                                                        {"127.0.0.1", " " + p},
                                                        {"127.0.0.1", p + " "},
                                                        {"127.0.0.1", "+" + p},
                                                        {"127.0.0.1", p + "x"},
                                                        {"127.0.0.1", p + ".0.0.1"},
                                                        {"127.0.0.1", std::to_string(ascolto.port() + 65536)},
                                                        {p, "127.0.0.1"},
                                                        {"5000", "127.0.0.1"}};
    for (const auto& argomenti : casi) {
        SCOPED_TRACE("'" + argomenti[0] + "' '" + argomenti[1] + "'");
        Client c({CLIENT_BIN, argomenti[0], argomenti[1]});
        expect_usage_alone(c);
        EXPECT_FALSE(ascolto.waiting());
    }
}

TEST(ClientMenu, ScreenInvalidChoicesAndExit) {
    ServerProcess server;
    Client c(server.port());
    ASSERT_TRUE(c.expect(MENU));
    ASSERT_TRUE(c.expect("\n\n" + std::string(MENU_BOX)));
    // Capitals are not choices; "xyz" neither.
    for (const std::string invalid : {"A", "B", "C", "xyz"}) {
        SCOPED_TRACE(invalid);
        c.line(invalid);
        ASSERT_TRUE(c.expect("\033[1;31mError input riprova\n\033[0m"));
        c.menu();
    }
    // Enter alone: the newline is the choice, one more line is dropped before the error.
    c.line("");
    EXPECT_FALSE(c.pty.wait_for("Error input riprova", 500ms, c.pos));
    c.line("ignorata");
    ASSERT_TRUE(c.expect("Error input riprova"));
    c.menu();
    // "cx" is the exit choice; the rest of the line is dropped.
    c.line("cx");
    ASSERT_TRUE(c.expect("\033[1;33mChiusura Del Client In Corso\n\033[0m"));
    EXPECT_EQ(c.wait_exit(), 0);
    EXPECT_TRUE(server.wait_for_log("Utente non loggato disconnesso in Data ", 5s));
}

TEST(ClientMenu, RegistrationOutcomes) {
    ServerProcess server;
    Client c(server.port());
    c.register_account("anna", "segreta");
    EXPECT_TRUE(server.wait_for_log("Nuovo utente registrato con anna in data", 5s));
    // The same nickname again.
    c.menu();
    c.line("ab");  // "ab" is choice "a"
    c.credentials("anna", "altra");
    ASSERT_TRUE(
        c.expect("\033[1;31mIl Nickname è gia stato usato, verrai indirizzato alla schermata iniziale\n\033[0m" +
                 std::string(PAUSA)));
    c.line("");
    c.menu();
    c.line("c");
    EXPECT_EQ(c.wait_exit(), 0);
    EXPECT_EQ(count_of(server.accounts(), "anna"), 1);
}

// "carl:x" at the nickname prompt used to register the account carl with the
// password "x:" and what followed; now it is refused before anything is
// sent, and the same client then registers as usual.
TEST(ClientMenu, NicknameWithColonRegistersNothing) {
    ServerProcess server;
    Client c(server.port());
    c.menu();
    c.line("a");
    ASSERT_TRUE(c.expect("Nickname : "));
    c.line("carl:x");
    ASSERT_TRUE(
        c.expect("\033[1;31mIl Nickname non può contenere \":\", verrai indirizzato alla schermata iniziale\n\033[0m" +
                 std::string(PAUSA)))
        << c.pty.since(c.pos);
    c.line("");
    c.register_account("carl", "pw");
    c.menu();
    c.line("c");
    EXPECT_EQ(c.wait_exit(), 0);
    const std::string accounts = server.accounts();
    EXPECT_EQ(count_of(accounts, "\n"), 1) << accounts;
    EXPECT_EQ(accounts.rfind("carl:$y$", 0), 0u) << accounts;
    EXPECT_EQ(count_of(server.log(), "Impossibile registrare"), 0) << server.log();
}

TEST(ClientMenu, PasswordIsNotEchoedButTheNicknameIs) {
    ServerProcess server;
    Client c(server.port());
    c.menu();
    c.line("a");
    ASSERT_TRUE(c.expect("Nickname : "));
    c.line("visibile");
    ASSERT_TRUE(c.expect("visibile\n"));
    ASSERT_TRUE(c.expect("\nPassword : "));
    const std::size_t after_prompt = c.pos;
    c.line("nascosta42");
    ASSERT_TRUE(c.expect("Registrazione avvenuta con Successo"));
    EXPECT_EQ(c.pty.output().find("nascosta42"), std::string::npos);
    // The newline of the hidden line is still echoed, so the next text starts a new line.
    EXPECT_EQ(c.pty.since(after_prompt).substr(0, 1), "\n");
    // Echo is back afterwards.
    ASSERT_TRUE(c.expect(PAUSA));
    c.line("eco");
    ASSERT_TRUE(c.expect("eco\n"));
    c.menu();
    c.line("c");
    EXPECT_EQ(c.wait_exit(), 0);
}

TEST(ClientMenu, LoginOutcomes) {
    ServerProcess server;
    register_with_client(server.port(), "bruno", "pw1");
    {
        SCOPED_TRACE("wrong password");
        Client c(server.port());
        c.menu();
        c.line("b");
        c.credentials("bruno", "sbagliata");
        ASSERT_TRUE(
            c.expect("Ho ricevuto la risposta dal server\n\033[1;31mLogin fallito utente non registrato\n\033[0m" +
                     std::string(PAUSA)));
        c.line("");
        c.menu();
        c.line("c");
        EXPECT_EQ(c.wait_exit(), 0);
    }
    Client primo(server.port());
    const auto spawn = primo.login("bruno", "pw1");
    EXPECT_GE(spawn[0], 0);
    {
        SCOPED_TRACE("already online");
        Client c(server.port());
        c.menu();
        c.line("b");
        c.credentials("bruno", "pw1");
        ASSERT_TRUE(c.expect("Ho ricevuto la risposta dal server\n\033[1;31mLogin fallito utente già Online\n\033[0m"));
        c.line("");
        c.menu();
        c.line("c");
        EXPECT_EQ(c.wait_exit(), 0);
    }
    primo.key("\x03");
    EXPECT_EQ(primo.wait_exit(), 0);
}

// The end of standard input ends the client without looping, and the server
// is told: an exit request at the front desk.
TEST(ClientMenu, EndOfInputAtTheMenuAndAtThePromptsEndsCleanly) {
    ServerProcess server;
    struct Caso {
        const char* nome;
        std::vector<std::string> before;
    };
    const Caso casi[] = {
        {"menu", {}},
        {"nickname", {"a\n"}},
        {"password", {"b\n", "tizio\n"}},
    };
    int exits = 0;
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Client c(server.port());
        c.menu();
        for (const auto& l : caso.before) {
            c.key(l);
            std::this_thread::sleep_for(200ms);
        }
        c.key("\x04");
        ASSERT_TRUE(c.expect("\033[1;33mChiusura Del Client In Corso\n\033[0m"));
        EXPECT_EQ(c.wait_exit(), 0);
        ++exits;
        EXPECT_TRUE(server.wait_for_log("Utente non loggato disconnesso in Data", 5s, exits));
    }
}

TEST(ClientSignals, InterruptAndTerminationAtTheMenu) {
    ServerProcess server;
    struct Caso {
        const char* nome;
        bool by_key;
        std::string key;
        int sig;
    };
    const Caso casi[] = {
        {"interrupt key", true, "\x03", 0}, {"suspend key", true, "\x1a", 0}, {"quit key", true, "\x1c", 0},
        {"SIGTERM", false, "", SIGTERM},    {"SIGHUP", false, "", SIGHUP},
    };
    int n = 0;
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Client c(server.port());
        c.menu();
        // The menu's handlers are installed after it is drawn, right before
        // the client reads the choice.
        ASSERT_TRUE(c.pty.wait_reading_input(5s));
        if (caso.by_key) {
            c.key(caso.key);
        } else {
            c.pty.signal(caso.sig);
        }
        ASSERT_TRUE(c.expect(USCITA_FORZATA));
        EXPECT_EQ(c.wait_exit(), 0);
        ++n;
        EXPECT_TRUE(server.wait_for_log("Utente non loggato disconnesso in maniera anomala in Data", 5s, n));
    }
    EXPECT_EQ(count_of(server.log(), "Errore di comunicazione"), 0);
}

// An interrupt during the password prompt puts terminal echo back on.
TEST(ClientSignals, InterruptDuringThePasswordRestoresEcho) {
    ServerProcess server;
    Client c(server.port());
    c.menu();
    c.line("b");
    ASSERT_TRUE(c.expect("Nickname : "));
    c.line("tizio");
    ASSERT_TRUE(c.expect("\nPassword : "));
    // Echo is off while the password is read.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (c.pty.echo_on() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(c.pty.echo_on());
    c.key("\x03");
    ASSERT_TRUE(c.expect(USCITA_FORZATA));
    EXPECT_EQ(c.wait_exit(), 0);
    EXPECT_TRUE(c.pty.echo_on()) << "the handler put the terminal back before ending";
    EXPECT_TRUE(server.wait_for_log("Utente non loggato disconnesso in maniera anomala", 5s));
}

TEST(ClientSignals, ServerGoneAwayIsReportedAtTheNextSend) {
    auto server = std::make_unique<ServerProcess>();
    Client c(server->port());
    c.menu();
    server.reset();  // SIGKILL: the connection is closed by the system
    std::this_thread::sleep_for(100ms);
    c.line("b");
    c.credentials("tizio", "pw");
    ASSERT_TRUE(c.expect(OFFLINE));
    EXPECT_EQ(c.wait_exit(), 0);
}

}  // namespace
