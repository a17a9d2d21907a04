// Every way out of the full-screen client puts the terminal back as it was
// and the nickname can log in again at once: a way out the player chose
// tells the server (the leave), while a hang-up (an SSH session that dies, a
// window closed) is a dropped connection, whose place the server keeps for
// the player's return within its grace time.
#include <csignal>

#include "tesoro_helpers.h"

using namespace tesoroe2e;

namespace {

struct ViaDUscita {
    const char* nome;
    bool in_gioco;
    void (*esci)(Tesoro&);
    const char* testo;  // what the client says after the terminal is back
    bool lascia;        // the server is told the player left
};

}  // namespace

TEST(TesoroExit, EveryWayOutRestoresTheTerminalAndFreesTheNickname) {
    const ViaDUscita vie[] = {
        {"interrupt key in a match", true, [](Tesoro& t) { t.tasti("\x03"); }, "Uscita Forzata Catturata", true},
        {"hang-up in a match", true, [](Tesoro& t) { t.pty.signal(SIGHUP); }, "Uscita Forzata Catturata", false},
        {"termination in a match", true, [](Tesoro& t) { t.pty.signal(SIGTERM); }, "Uscita Forzata Catturata", true},
        {"suspend key in a match", true, [](Tesoro& t) { t.tasti("\x1a"); }, "Uscita Forzata Catturata", true},
        {"interrupt key at the menu", false, [](Tesoro& t) { t.tasti("\x03"); }, "Uscita Forzata Catturata", true},
        {"exit entry of the menu", false, [](Tesoro& t) { t.tasti("c"); }, "Chiusura Del Client In Corso", true},
    };
    for (const ViaDUscita& via : vie) {
        SCOPED_TRACE(via.nome);
        testsupport::ServerProcess server;
        registra(server.port(), "alice");
        Tesoro t(server.port());
        ASSERT_TRUE(t.vede("*   C) Exit            *"));
        if (via.in_gioco) {
            t.accedi("alice", "pw");
            t.tasti("w");
            ASSERT_TRUE(t.vede("Tempo rimasto: 1"));
        }
        EXPECT_FALSE(testsupport::same_modes(t.pty.modes(), t.pty.start_modes())) << "ncurses owns the terminal";
        via.esci(t);
        EXPECT_EQ(t.pty.wait_exit(5s), 0);
        EXPECT_TRUE(testsupport::same_modes(t.pty.modes(), t.pty.start_modes()));
        // Back on the normal screen, with the client's last words.
        EXPECT_TRUE(t.vede(via.testo, 2s)) << t.schermo();
        EXPECT_FALSE(t.pty.screen().alternate());
        const std::string tutto = t.pty.output();
        // The alternate screen was entered and left, the cursor hidden and shown again.
        EXPECT_NE(tutto.find("\033[?1049h"), std::string::npos);
        EXPECT_NE(tutto.find("\033[?1049l"), std::string::npos);
        EXPECT_NE(tutto.find("\033[?25l"), std::string::npos);
        EXPECT_GT(tutto.rfind("\033[?25h"), tutto.find("\033[?25l"));
        // A hang-up was a drop: the place is held, and the login takes it back.
        if (via.in_gioco && !via.lascia) {
            EXPECT_TRUE(server.wait_for_log("Utente alice in attesa di ritorno", 5s)) << server.log();
            EXPECT_EQ(server.log().find("Utente alice Disconnesso"), std::string::npos);
        }
        // The nickname logs in again at once.
        testsupport::ProtocolClient di_nuovo(server.port());
        EXPECT_EQ(di_nuovo.login("alice", "pw"), 'y');
        if (via.in_gioco && via.lascia) {
            EXPECT_TRUE(server.wait_for_log("Utente alice Disconnesso", 5s));
        }
    }
}

// Closing the window is a hang-up: the place is held, not left, and a new
// login of the account within the grace time takes it back.
TEST(TesoroExit, ClosingTheTerminalWindowKeepsThePlaceForTheReturn) {
    testsupport::ServerProcess server;
    registra(server.port(), "alice");
    Tesoro t(server.port());
    t.accedi("alice", "pw");
    ASSERT_TRUE(t.vede("Tempo rimasto: 1"));
    t.pty.hang_up();
    EXPECT_EQ(t.pty.wait_exit(5s), 0);
    EXPECT_TRUE(server.wait_for_log("Utente alice in attesa di ritorno", 5s)) << server.log();
    EXPECT_EQ(server.log().find("Utente alice Disconnesso"), std::string::npos) << server.log();
    testsupport::ProtocolClient di_nuovo(server.port());
    EXPECT_EQ(di_nuovo.login("alice", "pw"), 'y');
}

TEST(TesoroExit, WithoutATerminalTypeItPlaysOnAPlainOne) {
    testsupport::ServerProcess server;
    registra(server.port(), "alice");
    for (const char* term : {"TERM", "TERM="}) {
        SCOPED_TRACE(term);
        Tesoro t(server.port(), opzioni({term}));
        t.accedi("alice", "pw");
        t.tasti("c");
        ASSERT_TRUE(t.vede("*   C) Exit            *"));
        t.tasti("c");
        EXPECT_EQ(t.pty.wait_exit(5s), 0);
        EXPECT_TRUE(testsupport::same_modes(t.pty.modes(), t.pty.start_modes()));
    }
}

TEST(TesoroExit, ServerGoneIsShownAndTheTerminalRestored) {
    auto server = std::make_unique<testsupport::ServerProcess>();
    registra(server->port(), "alice");
    Tesoro t(server->port());
    t.accedi("alice", "pw");
    server.reset();  // killed by its pid
    EXPECT_TRUE(t.vede("Il server è andato OFFLINE", 5s)) << t.schermo();
    EXPECT_EQ(t.pty.wait_exit(10s), 0);
    EXPECT_TRUE(testsupport::same_modes(t.pty.modes(), t.pty.start_modes()));
}

TEST(TesoroExit, WrongArgumentsAndNoTerminalEndWithStatusOne) {
    // No arguments, too many, and ports that are not 1 to 65535 (host and port swapped among them).
    const std::vector<std::vector<std::string>> sbagliati = {
        {TESORO_BIN},
        {TESORO_BIN, "127.0.0.1"},
        {TESORO_BIN, "127.0.0.1", "5000", "x"},
        {TESORO_BIN, "127.0.0.1", "0"},
        {TESORO_BIN, "127.0.0.1", "65536"},
        {TESORO_BIN, "5000", "127.0.0.1"},
    };
    for (const auto& argv : sbagliati) {
        testsupport::PtyProcess p(argv, opzioni());
        EXPECT_EQ(p.wait_exit(5s), 1) << argv.size();
        EXPECT_TRUE(p.wait_for("Uso:", 1s)) << p.output();
        EXPECT_TRUE(testsupport::same_modes(p.modes(), p.start_modes()));
    }
    // An unknown terminal type, and one that cannot move its cursor.
    for (const char* term : {"TERM=nessun-terminale-cosi", "TERM=dumb"}) {
        SCOPED_TRACE(term);
        testsupport::ServerProcess server;
        testsupport::PtyProcess p({TESORO_BIN, "127.0.0.1", std::to_string(server.port())}, opzioni({term}));
        EXPECT_EQ(p.wait_exit(5s), 1);
        EXPECT_TRUE(p.wait_for("terminale", 1s)) << p.output();
        EXPECT_TRUE(testsupport::same_modes(p.modes(), p.start_modes()));
        // It said goodbye: the server logs a plain exit.
        EXPECT_TRUE(server.wait_for_log("Utente non loggato disconnesso in Data", 5s)) << server.log();
    }
}
