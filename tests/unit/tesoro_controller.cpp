// The full-screen client's exchanges, against a scripted server on the other
// end of a socket pair: lock-step with at most three keys kept, the live
// refresh, the end of a match found without a key, the automatic login, the
// leftover next-match signal, and the goodbye.
#include <curses.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controller.h"
#include "gettoni.h"
#include "screen_model.h"

using namespace tesoro;
using namespace std::chrono_literals;

namespace {

// One line of the players' list as the server sends it, colour sequences included. Here the
// coordinates are decimal text, unlike the raw bytes of posizione, and the newline ends the
// record.
std::string info(const std::string& nick, int r, int c, char punti) {
    return "\033[1;34mGiocatore : \033[0m" + nick + "\033[1;34m Coordinate : \033[0m[" + std::to_string(r) + "][" +
           std::to_string(c) + "]\033[1;34m Indizi Trovati : \033[0m" + std::string(1, punti) + "\n";
}

// A position reply of three raw bytes: row, column and the code of what was met. posizione(5, 6, '
// ') is the bytes 5, 6 and a space, not digits.
std::string posizione(int r, int c, char codice) {
    return std::string{static_cast<char>(r), static_cast<char>(c), codice};
}

class Partita : public testing::Test {
 protected:
    void SetUp() override {
        int capi[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, capi), 0);
        server_ = capi[1];
        // The client gets one end of the pair and the test keeps the other as server_.
        sessione_ = std::make_unique<Sessione>(capi[0]);
        controllore_ = std::make_unique<Controllore>(*sessione_, stato_);
    }
    void TearDown() override {
        // The controller works through the session, so it goes first. Tests that close the
        // server's end themselves set server_ to -1, which prevents a second close of the same
        // number here.
        controllore_.reset();
        sessione_.reset();
        if (server_ >= 0) close(server_);
    }

    // What the client has sent within the window (everything, once it stops).
    std::string ricevuto(std::chrono::milliseconds finestra = 100ms) {
        // Keeps reading until the window is over, even after bytes have come, so comparing the
        // result also proves that nothing extra was sent. A closed connection or an error ends it
        // early with what was read so far.
        std::string dati;
        const auto fine = std::chrono::steady_clock::now() + finestra;
        for (;;) {
            const auto resto = std::chrono::duration_cast<std::chrono::milliseconds>(fine -
                                                                                     std::chrono::steady_clock::now());
            if (resto.count() <= 0) return dati;
            struct pollfd p {
                server_, POLLIN, 0
            };
            if (poll(&p, 1, static_cast<int>(resto.count())) != 1) return dati;
            char blocco[6000];
            const ssize_t n = read(server_, blocco, sizeof blocco);
            if (n <= 0) return dati;
            dati.append(blocco, static_cast<std::size_t>(n));
        }
    }
    void rispondi(const std::string& byte) {
        // Sends the bytes in one write and hands them to the controller in a single datiArrivati
        // call; tests that need a reply in pieces call this once per piece.
        ASSERT_EQ(write(server_, byte.data(), byte.size()), static_cast<ssize_t>(byte.size()));
        // The client reads once the bytes are there, as its main loop does after poll.
        struct pollfd p {
            sessione_->fd(), POLLIN, 0
        };
        ASSERT_EQ(poll(&p, 1, 2000), 1);
        controllore_->datiArrivati(Orologio::now());
    }
    void tasti(const std::string& k) {
        // The cast keeps bytes above 127 from becoming negative key codes.
        for (char c : k) controllore_->tasto(static_cast<unsigned char>(c), Orologio::now());
    }
    void passo() { controllore_->passo(Orologio::now()); }

    // From the menu into a match at (r, c), with the first refresh answered.
    void entra(int r, int c) {
        tasti("balice\rpw\r");
        ASSERT_EQ(ricevuto(), "Dalice:pw\n\n");
        ASSERT_EQ(stato_.fase, Fase::Attesa);
        rispondi(std::string("y\n") + posizione(r, c, 'O'));
        ASSERT_EQ(stato_.fase, Fase::Gioco);
        passo();
        ASSERT_EQ(ricevuto(), "i");
        rispondi(info("alice", r, c, '0'));
        passo();
        ASSERT_EQ(ricevuto(), "t");
        rispondi(std::string("\x05\x00\x00\x00", 4));
        ASSERT_EQ(stato_.tempo, 5);
        passo();
        ASSERT_EQ(ricevuto(30ms), "") << "the next refresh waits a second";
    }

    int server_ = -1;
    // Declared before the session and the controller, so it is destroyed after them: the
    // controller writes into it.
    Stato stato_;
    std::unique_ptr<Sessione> sessione_;
    std::unique_ptr<Controllore> controllore_;
};

}  // namespace

TEST_F(Partita, KeysWaitInLockStepAndAtMostThreeAreKept) {
    entra(5, 5);
    tasti("d");
    passo();
    // The brace list makes a string of three bytes, the command and the current row and column;
    // the extra parentheses keep its commas from splitting the macro's arguments.
    ASSERT_EQ(ricevuto(), (std::string{'d', 5, 5}));
    // Five more keys while the answer is pending: three are kept, nothing is sent.
    tasti("dddss");
    passo();
    EXPECT_EQ(ricevuto(30ms), "");
    // The answer frees the next kept key, which must start from the new position (5, 6) and not
    // from the one where it was pressed.
    rispondi(posizione(5, 6, ' '));
    EXPECT_EQ(stato_.j, 6);
    for (int k = 0; k < 3; ++k) {
        passo();
        const std::string comando = ricevuto();
        // Each command carries the position before its move: for k = 0 it is sent from column 6
        // and answered with column 7, and after three rounds the player stands at column 9.
        ASSERT_EQ(comando, (std::string{'d', 5, static_cast<char>(6 + k)})) << "move " << k;
        passo();
        EXPECT_EQ(ricevuto(30ms), "") << "one request at a time";
        rispondi(posizione(5, 7 + k, ' '));
    }
    passo();
    EXPECT_EQ(ricevuto(30ms), "") << "the two keys past three were dropped";
    EXPECT_EQ(stato_.mappa[5][9], 'O');
    EXPECT_EQ(stato_.mappa[5][5], ' ');
}

TEST_F(Partita, BumpsNameThePlayerInTheWayAndCluesShowInThePanel) {
    entra(5, 5);
    // Bob is put straight into the state, on the cell to the right, so that the bump below has a
    // name to find.
    stato_.giocatori.push_back({"bob", 5, 6, '2'});
    tasti("l");  // right, as on a vi keyboard
    passo();
    EXPECT_EQ(ricevuto(), (std::string{'d', 5, 5}));
    // An unchanged position with 'O' means that another player holds the cell.
    rispondi(posizione(5, 5, 'O'));
    EXPECT_EQ(stato_.avviso.testo, "bob ti blocca la strada");
    EXPECT_EQ(stato_.mappa[5][6], ' ');

    tasti("s");
    passo();
    EXPECT_EQ(ricevuto(), (std::string{'s', 5, 5}));
    // The position reply and the clue text arrive apart; the text ends at its newline.
    rispondi(posizione(5, 5, '+'));
    // The clue's text has not come yet, and half a message must not reach the panel.
    EXPECT_TRUE(stato_.ultimoIndizio.empty());
    rispondi("Il prossimo Indizio si trova in coordinate 1 2\n");
    EXPECT_EQ(stato_.ultimoIndizio, "Il prossimo Indizio si trova in coordinate 1 2\n");
    // The clue is marked on the cell the move aimed at, one row down, while the player stays at
    // (5, 5).
    EXPECT_EQ(stato_.mappa[6][5], '+');
    EXPECT_EQ(stato_.banner.testo, "trovato un messaggio !!!");
    EXPECT_EQ(stato_.fase, Fase::Gioco) << "a clue does not stop the game";
}

TEST_F(Partita, ClockAtTheEndSendsAMoveAtOnceAndTheNextMatchFollows) {
    entra(0, 4);
    controllore_->passo(Orologio::now() + 1100ms);
    ASSERT_EQ(ricevuto(), "i");
    rispondi(info("alice", 0, 4, '0'));
    controllore_->passo(Orologio::now() + 1100ms);
    ASSERT_EQ(ricevuto(), "t");
    rispondi(std::string("\x78\x00\x00\x00", 4));  // 120
    passo();
    // The move asks nothing of the map: from row 0, up goes nowhere.
    EXPECT_EQ(ricevuto(), (std::string{'w', 0, 4}));
    rispondi("f");
    EXPECT_EQ(stato_.fase, Fase::FinePartita);
    EXPECT_EQ(stato_.banner.testo, "Tempo scaduto");
    // Nothing goes out while the server hands over; bytes before "y" are dropped.
    controllore_->passo(Orologio::now() + 5s);
    EXPECT_EQ(ricevuto(30ms), "");
    rispondi("xy");
    EXPECT_EQ(ricevuto(), "Dalice:pw\n\n") << "the automatic login uses the stored credentials";
    rispondi(std::string("y\n") + posizione(7, 8, 'O'));
    EXPECT_EQ(stato_.fase, Fase::Gioco);
    EXPECT_EQ(stato_.mappa[0][4], '*') << "a new match starts fogged";
    EXPECT_EQ(stato_.mappa[7][8], 'O');
    EXPECT_TRUE(stato_.banner.testo.empty());
}

TEST_F(Partita, OwnNameLeavingTheListMeansAnotherPlayerWon) {
    entra(5, 5);
    controllore_->passo(Orologio::now() + 1100ms);
    ASSERT_EQ(ricevuto(), "i");
    // The list has bob but not alice, from which the client concludes that the match is over; the
    // move it then sends fetches the answer that confirms it.
    rispondi(info("bob", 2, 2, '4'));
    passo();
    EXPECT_EQ(ricevuto().substr(0, 1), "w");
    rispondi("f");
    EXPECT_EQ(stato_.banner.testo, "Il tesoro è già stato Trovato");
    // The leave key during the hand-over: after "y" the menu, no login.
    tasti("c");
    // The earlier leave key is remembered until this signal, which would otherwise start the
    // automatic login.
    rispondi("y");
    EXPECT_EQ(stato_.fase, Fase::Menu);
    EXPECT_EQ(ricevuto(30ms), "");
}

TEST_F(Partita, VictoryShowsTheBanner) {
    entra(5, 5);
    tasti("w");
    passo();
    ricevuto();
    // A single byte with no position after it: "v" in answer to a move is the victory.
    rispondi("v");
    EXPECT_EQ(stato_.fase, Fase::FinePartita);
    EXPECT_EQ(stato_.banner.testo, "Complimenti Hai Vinto !!!");
    EXPECT_EQ(stato_.banner.colore, Colore::Verde);
}

TEST_F(Partita, LeaveKeyGoesToTheMenuAndALeftoverSignalIsNotTheNextReply) {
    entra(5, 5);
    tasti("c");
    passo();
    EXPECT_EQ(ricevuto(), (std::string{'c', 5, 5}));
    EXPECT_EQ(stato_.fase, Fase::Menu);
    // The match was over: the server answers the leave with "y" and later the login with "n".
    tasti("balice\rsbagliata\r");
    EXPECT_EQ(ricevuto(), "Dalice:sbagliata\n\n");
    rispondi("y");
    EXPECT_EQ(stato_.fase, Fase::Attesa) << "a lone 'y' after a leave waits for the byte after it";
    rispondi("n");
    EXPECT_EQ(stato_.fase, Fase::Menu);
    EXPECT_EQ(stato_.esito.testo, "Login fallito utente non registrato");
}

TEST_F(Partita, AccountOutcomesAndEscapeBackToTheMenu) {
    tasti("a");
    EXPECT_EQ(stato_.fase, Fase::Campi);
    tasti("\r");
    EXPECT_EQ(stato_.campo, 0) << "an empty nickname is not confirmed";
    tasti("bob\x1b");
    EXPECT_EQ(stato_.fase, Fase::Menu);
    EXPECT_EQ(ricevuto(30ms), "");
    // The nickname typed before Escape is forgotten, or the request would read bobbob.
    tasti("abob\rpw\r");
    EXPECT_EQ(ricevuto(), "abob:pw\n");
    // "n" is read according to the pending request: a taken nickname for a registration, an
    // unknown user for a login.
    rispondi("n");
    EXPECT_EQ(stato_.esito.testo, "Il Nickname è gia stato usato, verrai indirizzato alla schermata iniziale");
    tasti("bbob\rpw\r");
    ricevuto();
    rispondi("g");
    EXPECT_EQ(stato_.esito.testo, "Login fallito utente già Online");
    EXPECT_EQ(stato_.esito.colore, Colore::Rosso);
}

TEST_F(Partita, GoodbyeTellsTheServerAsTheClassicClientDoes) {
    controllore_->congeda(true);
    EXPECT_EQ(ricevuto(), "l") << "at the menu only the abnormal-exit notice";
    // The first notice did not close anything, so the same connection can still enter a match.
    entra(3, 4);
    controllore_->congeda(true);
    EXPECT_EQ(ricevuto(), (std::string{'c', 3, 4, 'l'}));
    // congeda leaves the state as it is, so the second goodbye sends the match's leave command
    // with its position again. Only the last byte differs: "l" for the abnormal exit, "c" for the
    // normal one.
    controllore_->congeda(false);
    EXPECT_EQ(ricevuto(), (std::string{'c', 3, 4, 'c'}));
}

// The line after the device login's "y": a token is kept for the next
// login, in pieces or whole; an empty or odd line keeps nothing and the game
// goes on; a line past a token's length is no answer of the server's.
TEST_F(Partita, TheTokenLineAfterTheLoginIsKeptAndAnOverlongOneEndsTheClient) {
    char modello[] = "/tmp/gettoni-controllore.XXXXXX";
    ASSERT_NE(mkdtemp(modello), nullptr);
    const std::string casa = modello;
    setenv("HOME", casa.c_str(), 1);
    setenv("XDG_STATE_HOME", (casa + "/stato").c_str(), 1);
    stato_.host = "h";
    stato_.porta = 7;
    const std::string gettone(64, 'c');
    struct Caso {
        const char* nome;
        std::vector<std::string> pezzi;  // what the server sends, one arrival each
        bool inGioco;
        const char* tenuto;
    };
    const std::vector<Caso> casi = {
        {"whole", {"y" + gettone + "\n" + posizione(5, 5, 'O')}, true, "c"},
        {"in pieces", {"y" + gettone.substr(0, 10), gettone.substr(10) + "\n", posizione(5, 5, 'O')}, true, "c"},
        {"none to give", {"y\n" + posizione(5, 5, 'O')}, true, ""},
        {"not a token", {"yXYZ\n" + posizione(5, 5, 'O')}, true, ""},
        {"too long", {"y" + gettone + "c"}, false, ""},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        std::filesystem::remove_all(casa + "/stato");
        TearDown();
        SetUp();
        stato_ = Stato{};
        stato_.host = "h";
        stato_.porta = 7;
        tasti("balice\rpw\r");
        ASSERT_EQ(ricevuto(), "Dalice:pw\n\n");
        for (const std::string& p : c.pezzi) rispondi(p);
        EXPECT_EQ(stato_.fase == Fase::Gioco, c.inGioco);
        EXPECT_EQ(controllore_->fine() == Fine::Incomprensibile, !c.inGioco);
        EXPECT_EQ(tesoro::gettoneSalvato(casa + "/stato/tesoro", "h", 7, "alice"),
                  std::string(c.tenuto).empty() ? "" : gettone);
    }
    // The next login of the account sends the token kept.
    ASSERT_TRUE(tesoro::salvaGettone(casa + "/stato/tesoro", "h", 7, "alice", gettone));
    TearDown();
    SetUp();
    stato_ = Stato{};
    stato_.host = "h";
    stato_.porta = 7;
    tasti("balice\rpw\r");
    EXPECT_EQ(ricevuto(), "Dalice:pw\n" + gettone + "\n");
    std::filesystem::remove_all(casa);
    unsetenv("XDG_STATE_HOME");
}

TEST_F(Partita, ServerGoneIsNoticedAndAGarbledSpawnEndsTheClient) {
    tasti("balice\rpw\r");
    ricevuto();
    rispondi(std::string("y\n") + posizione(40, 2, 'O'));
    EXPECT_EQ(controllore_->fine(), Fine::Incomprensibile);
    EXPECT_EQ(stato_.fase, Fase::Attesa) << "no map from a position outside it";

    close(server_);
    server_ = -1;
    controllore_->datiArrivati(Orologio::now());
    EXPECT_TRUE(controllore_->serverPerso());
    EXPECT_EQ(stato_.esito.testo, "Il server è andato OFFLINE");
}

TEST_F(Partita, NeverAsksToWakeAtOnceWithNothingToDo) {
    auto presto = [&] { return controllore_->prossimaSveglia(Orologio::now()) < Orologio::now() + 50ms; };
    EXPECT_FALSE(presto()) << "at the menu";
    entra(5, 5);
    // A refresh is due in the past, but an answer is pending: nothing to do until it comes.
    controllore_->passo(Orologio::now() + 1100ms);
    ASSERT_EQ(ricevuto(), "i");
    EXPECT_FALSE(presto()) << "while an answer is pending";
    // A registration after a late leave, with no reply yet.
    close(server_);
    server_ = -1;
    controllore_->datiArrivati(Orologio::now());
    // In a match the connection is looked for again first.
    ASSERT_TRUE(controllore_->vuoleRiconnessione());
    EXPECT_FALSE(presto()) << "while the connection is looked for";
    controllore_->riconnessioneRifiutata();
    ASSERT_TRUE(controllore_->serverPerso());
    EXPECT_FALSE(presto()) << "once the server is gone";
}

// A connection lost in a match: the status line says so, nothing goes out
// until a new connection is handed over, its login is the stored one, and
// the spawn decides what is kept: the map at the same cell, a fresh one
// elsewhere. A "g" (the old connection not yet seen gone) is tried again.
class Ritorno : public Partita {
 protected:
    void cade_e_torna(int r, int c, bool stessa) {
        entra(5, 5);
        tasti("d");
        passo();
        ASSERT_EQ(ricevuto(), (std::string{'d', 5, 5}));
        rispondi(posizione(5, 6, ' '));
        ASSERT_EQ(stato_.mappa[5][5], ' ');
        close(server_);
        server_ = -1;
        controllore_->datiArrivati(Orologio::now());
        ASSERT_TRUE(controllore_->vuoleRiconnessione());
        EXPECT_FALSE(controllore_->serverPerso());
        EXPECT_EQ(stato_.rete.testo, "Connessione persa, riprovo…");
        EXPECT_EQ(stato_.fase, Fase::Gioco);
        tasti("w");
        passo();

        int capi[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, capi), 0);
        server_ = capi[1];
        sessione_->sostituisci(capi[0]);
        controllore_->riconnesso(Orologio::now());
        EXPECT_FALSE(controllore_->vuoleRiconnessione());
        passo();
        ASSERT_EQ(ricevuto(), "Dalice:pw\n\n") << "the stored login, and no key typed meanwhile";
        rispondi("g");
        passo();
        EXPECT_EQ(ricevuto(), "") << "tried again after a pause, not at once";
        controllore_->passo(Orologio::now() + PAUSA_LOGIN_RITORNO + 10ms);
        ASSERT_EQ(ricevuto(), "Dalice:pw\n\n");
        rispondi(std::string("y\n") + posizione(r, c, 'O'));
        EXPECT_EQ(stato_.fase, Fase::Gioco);
        EXPECT_EQ(stato_.rete.testo, "Di nuovo in partita");
        EXPECT_EQ(stato_.i, r);
        EXPECT_EQ(stato_.j, c);
        EXPECT_EQ(stato_.mappa[5][5], stessa ? ' ' : protocol::CELLA_NON_VISTA);
        controllore_->passo(Orologio::now() + MOSTRA_RITORNO + 10ms);
        EXPECT_EQ(stato_.rete.testo, "") << "the notice goes after a while";
    }
};

TEST_F(Ritorno, AtTheSameCellTheMapIsKept) { cade_e_torna(5, 6, true); }

TEST_F(Ritorno, ElsewhereTheMapStartsAfresh) { cade_e_torna(9, 9, false); }

TEST_F(Partita, ALeftoverSignalThatCameAtTheMenuDoesNotDelayTheNextReply) {
    entra(5, 5);
    tasti("c");
    passo();
    EXPECT_EQ(ricevuto(), (std::string{'c', 5, 5}));
    // The match was over: its next-match signal arrives while the menu shows.
    rispondi("y");
    tasti("anuovo\rpw\r");
    EXPECT_EQ(ricevuto(), "anuovo:pw\n");
    rispondi("y");
    // Compare the test where the signal comes after the login was sent: here it was already used
    // up at the menu, so this "y" is the registration's own reply.
    EXPECT_EQ(stato_.fase, Fase::Menu) << "the reply is taken at once, with no wait for a second byte";
    EXPECT_EQ(stato_.esito.colore, Colore::Verde);
}

TEST_F(Partita, APlayersListInTwoPiecesIsReadWholeBeforeTheNextRequest) {
    entra(5, 5);
    // Twelve long names and alice make 13 records, more than 1200 bytes, enough to be cut after
    // byte 536 at the end of a line.
    std::string lista;
    for (int k = 0; k < 12; ++k) lista += info("giocatore_dal_nome_lungo_" + std::to_string(k), k, k, '0');
    lista += info("alice", 5, 5, '0');
    ASSERT_GT(lista.size(), 1200u);
    controllore_->passo(Orologio::now() + 1100ms);
    ASSERT_EQ(ricevuto(), "i");
    // The first piece (a segment of a small network) ends a line, so it looks
    // whole; the rest follows a moment later.
    const std::size_t taglio = lista.find('\n', 536) + 1;
    rispondi(lista.substr(0, taglio));
    tasti("d");
    passo();
    // The window is short on purpose: a longer one could outlast the time the client waits for the
    // tail and let the kept "d" go out.
    EXPECT_EQ(ricevuto(5ms), "") << "nothing goes out while the tail may still come";
    rispondi(lista.substr(taglio));
    EXPECT_EQ(stato_.giocatori.size(), 13u);
    EXPECT_EQ(stato_.avviso.testo, "Adesso puoi iniziare a giocare!") << "the tail was not taken for an answer";
    // After 40 ms of silence the list counts as complete and the key pressed meanwhile is sent.
    std::this_thread::sleep_for(40ms);
    passo();
    EXPECT_EQ(ricevuto(), (std::string{'d', 5, 5}));
}

// ---- The outcome named from the feed, the late answer, the rules, watch mode ----

namespace {

// A feed frame of a finished match, whose outcome carries the same match number as the frame
// itself.
protocol::Istantanea finita(long partita, protocol::Modo modo, const std::string& vincitore, int indizi) {
    protocol::Istantanea s;
    s.partita = partita;
    s.secondi = 40;
    s.stato = protocol::StatoPartita::Finita;
    s.esito = protocol::EsitoFeed{partita, modo, vincitore, indizi};
    return s;
}

}  // namespace

TEST_F(Partita, TheEndOfAMatchNamesTheWinnerOnceTheFeedTellsIt) {
    struct Caso {
        char notizia;  // the server's answer to the move: "v" or "f"
        protocol::Modo modo;
        const char* vincitore;
        int indizi;
        const char* atteso;
    };
    // The text depends on how the match was won and on whether the winner is this client. One clue
    // takes the singular "indizio", while 0 and 2 take "indizi". In the last case the four
    // characters \x5c become one backslash.
    const Caso casi[] = {
        {'f', protocol::Modo::Tesoro, "bot-3", 4, "bot-3 ha trovato il tesoro"},
        {'f', protocol::Modo::Tempo, "alice2", 2, "Tempo scaduto: vince alice2 con 2 indizi"},
        {'f', protocol::Modo::Tempo, "bob", 1, "Tempo scaduto: vince bob con 1 indizio"},
        {'f', protocol::Modo::Nessuno, "", 0, "Tempo scaduto: nessun vincitore"},
        {'v', protocol::Modo::Tesoro, "alice", 4, "Hai trovato il tesoro: hai vinto!"},
        {'v', protocol::Modo::Tempo, "alice", 0, "Tempo scaduto: vinci tu con 0 indizi"},
        // An escaped nickname is shown as its bytes again.
        {'f', protocol::Modo::Tesoro, "zo\\x5ce", 4, "zo\\e ha trovato il tesoro"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.atteso);
        // Every case needs a new connection and a new state. The state is replaced between
        // TearDown and SetUp, while no controller is using it.
        TearDown();
        stato_ = Stato{};
        SetUp();
        entra(5, 5);
        EXPECT_FALSE(controllore_->vuoleFeed()) << "a running match needs no feed";
        const unsigned long prima = controllore_->richiestaFeed();
        tasti("w");
        passo();
        ricevuto();
        rispondi(std::string(1, caso.notizia));
        ASSERT_EQ(stato_.fase, Fase::FinePartita);
        EXPECT_TRUE(controllore_->vuoleFeed());
        EXPECT_GT(controllore_->richiestaFeed(), prima);
        // A frame of the match still running, or of another one, tells nothing yet.
        protocol::Istantanea inCorso = finita(7, caso.modo, caso.vincitore, caso.indizi);
        // Match 7 is still running and its frame carries the outcome of match 6, so the banner
        // must keep its general text.
        inCorso.stato = protocol::StatoPartita::InCorso;
        inCorso.esito->partita = 6;
        controllore_->frameFeed(inCorso, Orologio::now());
        const std::string oggi = stato_.banner.testo;
        EXPECT_TRUE(oggi == "Il tesoro è già stato Trovato" || oggi == "Complimenti Hai Vinto !!!") << oggi;
        controllore_->frameFeed(finita(7, caso.modo, caso.vincitore, caso.indizi), Orologio::now());
        EXPECT_EQ(stato_.banner.testo, caso.atteso);
        EXPECT_EQ(stato_.avviso.testo, caso.atteso);
        EXPECT_EQ(stato_.banner.colore, caso.notizia == 'v' ? Colore::Verde : Colore::Rosso);
        EXPECT_FALSE(controllore_->vuoleFeed()) << "once the outcome is known the feed is let go";
    }
}

TEST_F(Partita, WithoutAFeedTheEndKeepsItsPlainTexts) {
    entra(5, 5);
    tasti("w");
    passo();
    ricevuto();
    rispondi("f");
    controllore_->feedPerso();
    EXPECT_EQ(stato_.banner.testo, "Il tesoro è già stato Trovato");
    EXPECT_EQ(stato_.avviso.testo, "Il tesoro è già stato Trovato");
    // The hand-over and the automatic login go on as before.
    rispondi("y");
    EXPECT_EQ(ricevuto(), "Dalice:pw\n\n");
}

TEST_F(Partita, ALateAnswerIsSaidOnTheStatusLineAndClearedWhenItComes) {
    entra(5, 5);
    tasti("d");
    passo();
    ASSERT_EQ(ricevuto(), (std::string{'d', 5, 5}));
    // Taken after the command was read, so the request is a little older than this. The answer
    // counts as late somewhere between 1.5 and 2.1 s.
    const auto inviata = Orologio::now();
    controllore_->passo(inviata + 1500ms);
    EXPECT_FALSE(stato_.nonRisponde) << "1.5 s is not late";
    EXPECT_LE(controllore_->prossimaSveglia(inviata + 1500ms), inviata + 2100ms)
        << "the loop wakes when the answer becomes late";
    controllore_->passo(inviata + 2100ms);
    EXPECT_TRUE(stato_.nonRisponde);
    // Row 23, counting from 0, is the last of the 24 and holds the status line.
    EXPECT_NE(componiSchermo(stato_, 24, 80).riga(23).find("Il server non risponde…"), std::string::npos);
    rispondi(posizione(5, 6, ' '));
    EXPECT_FALSE(stato_.nonRisponde);
    EXPECT_EQ(componiSchermo(stato_, 24, 80).riga(23).find("Il server non risponde"), std::string::npos);

    // The wait for the next match lasts as long as the others play: not late.
    tasti("w");
    passo();
    ricevuto();
    rispondi("f");
    controllore_->passo(Orologio::now() + 10s);
    EXPECT_FALSE(stato_.nonRisponde);
}

TEST_F(Partita, ALateLoginReplyIsSaidToo) {
    tasti("balice\rpw\r");
    ASSERT_EQ(ricevuto(), "Dalice:pw\n\n");
    controllore_->passo(Orologio::now() + 2500ms);
    EXPECT_TRUE(stato_.nonRisponde);
    rispondi(std::string("y\n") + posizione(1, 1, 'O'));
    EXPECT_FALSE(stato_.nonRisponde);
}

TEST_F(Partita, QuestionMarkShowsTheRulesAndAnyKeyGoesBackDoingNothingElse) {
    tasti("?");
    EXPECT_TRUE(stato_.regole);
    // The same key would open the registration if it reached the menu.
    tasti("a");
    EXPECT_FALSE(stato_.regole);
    EXPECT_EQ(stato_.fase, Fase::Menu) << "the key that closes the rules is not a menu choice";
    entra(5, 5);
    tasti("?");
    ASSERT_TRUE(stato_.regole);
    // curses reports a change of terminal size as a key code, which must not count as a key press.
    controllore_->tasto(KEY_RESIZE, Orologio::now());
    EXPECT_TRUE(stato_.regole) << "a new terminal size is no key";
    tasti("d");
    EXPECT_FALSE(stato_.regole);
    passo();
    EXPECT_EQ(ricevuto(30ms), "") << "the key that closed the rules moved nothing";
    // The end of the match closes them by itself, so that its outcome is seen.
    tasti("?");
    controllore_->passo(Orologio::now() + 1100ms);
    ASSERT_EQ(ricevuto(), "i");
    // The rules are open when alice leaves the list; the move is still sent behind them and its
    // answer closes them.
    rispondi(info("bob", 2, 2, '4'));
    passo();
    EXPECT_EQ(ricevuto().substr(0, 1), "w");
    rispondi("f");
    EXPECT_FALSE(stato_.regole);
    // In a field "?" is a character like any other.
    TearDown();
    stato_ = Stato{};
    SetUp();
    // "b" opens the login fields, so "a" and "?" are typed into the nickname.
    tasti("ba?");
    EXPECT_FALSE(stato_.regole);
    EXPECT_EQ(stato_.nickname, "a?");
}

TEST_F(Partita, WatchAndStandingsComeFromTheMenuAndGoBackWithCOrEsc) {
    struct Caso {
        const char* tasti;
        Fase fase;
    };
    const Caso casi[] = {
        {"g", Fase::Guarda},      {"G", Fase::Guarda},  {"v", Fase::Classifica},
        {"gv", Fase::Classifica}, {"vg", Fase::Guarda}, {"gc", Fase::Menu},
        {"g\033", Fase::Menu},    {"vC", Fase::Menu},   {"gw", Fase::Guarda},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.tasti);
        // The cases share one controller, and some end on a watch screen, so each is put back at
        // the menu.
        stato_.fase = Fase::Menu;
        const unsigned long prima = controllore_->richiestaFeed();
        tasti(caso.tasti);
        EXPECT_EQ(stato_.fase, caso.fase);
        EXPECT_EQ(controllore_->vuoleFeed(), caso.fase != Fase::Menu);
        // Going from one screen to the other, as in "gv", keeps the feed already asked for, and
        // leaving with "c" does not ask again.
        EXPECT_EQ(controllore_->richiestaFeed(), prima + 1) << "asked once per entry from the menu";
    }
    EXPECT_EQ(ricevuto(30ms), "") << "watching sends nothing on the game's connection";
    EXPECT_EQ(controllore_->fine(), Fine::Nessuna) << "c leaves the watch screen, not the program";
}

TEST_F(Partita, WatchScreenFollowsTheFramesAndSaysWhenTheyStop) {
    // All times below are offsets from this instant, so the result does not depend on how fast the
    // test runs.
    const auto ora = Orologio::now();
    controllore_->tasto('g', ora);
    controllore_->passo(ora + 1s);
    EXPECT_FALSE(stato_.nonRisponde);
    protocol::Istantanea s;
    s.partita = 2;
    s.stato = protocol::StatoPartita::InCorso;
    s.giocatori = {{"bob", 3, 4, 1}};
    controllore_->frameFeed(s, ora + 1s);
    EXPECT_TRUE(stato_.feedVisto);
    ASSERT_EQ(stato_.glifi.size(), 1u);
    controllore_->passo(ora + 2500ms);
    EXPECT_FALSE(stato_.nonRisponde) << "1.5 s since the last frame";
    // 2.1 s after the frame at 1 s the feed is late; the frame at 3.2 s clears the notice.
    controllore_->passo(ora + 3100ms);
    EXPECT_TRUE(stato_.nonRisponde);
    controllore_->frameFeed(s, ora + 3200ms);
    EXPECT_FALSE(stato_.nonRisponde);
    controllore_->feedPerso();
    controllore_->passo(ora + 9s);
    EXPECT_TRUE(stato_.feedAssente);
    EXPECT_FALSE(stato_.nonRisponde) << "a feed that is gone is said as such, not as late";
}
