// The full-screen client's keys, the fields being typed, the players list
// read from the users-info text, and the order in which requests go out.
#include <curses.h>
#include <gtest/gtest.h>

#include <chrono>

#include "keys.h"
#include "scheduler.h"
#include "users_info.h"

using namespace tesoro;

// Checks the key table in both directions: many keys lead to one action, and each direction leads
// back to a single letter.
TEST(TesoroKeys, EveryLayoutMovesTheSameWay) {
    struct Caso {
        int tasto;
        Azione azione;
    };
    // z and q sit on a French keyboard where w and a sit on an English one; h, j, k and l are the
    // vi keys. Case counts: 'w' moves, 'W' does nothing. The key is an int because the curses KEY_
    // codes do not fit in a char.
    const Caso casi[] = {
        {'w', Azione::Su},
        {'z', Azione::Su},
        {'k', Azione::Su},
        {KEY_UP, Azione::Su},
        {'s', Azione::Giu},
        {'j', Azione::Giu},
        {KEY_DOWN, Azione::Giu},
        {'a', Azione::Sinistra},
        {'q', Azione::Sinistra},
        {'h', Azione::Sinistra},
        {KEY_LEFT, Azione::Sinistra},
        {'d', Azione::Destra},
        {'l', Azione::Destra},
        {KEY_RIGHT, Azione::Destra},
        {'c', Azione::Menu},
        {'W', Azione::Nessuna},
        {'x', Azione::Nessuna},
        {'\n', Azione::Nessuna},
        {KEY_RESIZE, Azione::Nessuna},
    };
    for (const Caso& caso : casi) EXPECT_EQ(azioneDiGioco(caso.tasto), caso.azione) << caso.tasto;
    // Whatever key was pressed, one letter stands for the move: 'z' gives Su, and Su gives 'w'.
    // Menu is not a move, so it yields 0.
    EXPECT_EQ(tastoDiMossa(Azione::Su), 'w');
    EXPECT_EQ(tastoDiMossa(Azione::Giu), 's');
    EXPECT_EQ(tastoDiMossa(Azione::Sinistra), 'a');
    EXPECT_EQ(tastoDiMossa(Azione::Destra), 'd');
    EXPECT_EQ(tastoDiMossa(Azione::Menu), 0);
    // Unlike the game keys, menu choices ignore case, so 'B' comes back as 'b'. Zero means the key
    // is no choice.
    EXPECT_EQ(sceltaDiMenu('B'), 'b');
    EXPECT_EQ(sceltaDiMenu('x'), 0);
}

TEST(TesoroKeys, FieldsEditWithBackspaceEnterAndEsc) {
    std::string testo;
    // The bytes 0xC3 0xA8 are one accented letter in UTF-8 and arrive as two separate keys, so the
    // field must accept each half without ending. The int{} casts give the braced list a single
    // type, which the loop needs.
    for (int k : {int{'a'}, int{'l'}, 0xC3, 0xA8, int{'x'}})
        EXPECT_EQ(modificaCampo(testo, k, true), EsitoCampo::Continua);
    EXPECT_EQ(testo, "al\xC3\xA8x");
    // The first backspace takes the x. The second, sent as code 127, must take both bytes of the
    // accented letter, or a lone 0xC3 would stay at the end.
    modificaCampo(testo, KEY_BACKSPACE, true);
    modificaCampo(testo, 127, true);  // a whole two-byte character goes
    EXPECT_EQ(testo, "al");
    modificaCampo(testo, ':', true);
    EXPECT_EQ(testo, "al") << "a nickname cannot hold the separator";
    std::string password;
    // The last argument tells the two kinds of field apart: with true the colon is refused, with
    // false it is an ordinary character.
    modificaCampo(password, ':', false);
    EXPECT_EQ(password, ":");
    // Keys that are not text, such as tab and F1, leave the field as it was.
    modificaCampo(testo, '\t', true);
    modificaCampo(testo, KEY_F(1), true);
    EXPECT_EQ(testo, "al");
    EXPECT_EQ(modificaCampo(testo, '\r', true), EsitoCampo::Conferma);
    EXPECT_EQ(modificaCampo(testo, KEY_ENTER, true), EsitoCampo::Conferma);
    EXPECT_EQ(modificaCampo(testo, 27, true), EsitoCampo::Annulla);
    std::string pieno;
    // The field stops growing at 255 bytes, so the last 45 of these 300 keys are dropped.
    for (int n = 0; n < 300; ++n) modificaCampo(pieno, 'p', false);
    EXPECT_EQ(pieno.size(), 255u);
    std::string vuoto;
    modificaCampo(vuoto, KEY_BACKSPACE, false);
    EXPECT_TRUE(vuoto.empty());
}

TEST(TesoroUsersInfo, LinesBecomePlayersInListOrder) {
    // Two good lines, one of free text, one whose row is not a number and an empty one. The reader
    // skips what does not fit and carries on, so bob and "al ice" remain, in that order.
    const std::string testo =
        "\033[1;34mGiocatore : \033[0mbob\033[1;34m Coordinate : \033[0m[3][12]"
        "\033[1;34m Indizi Trovati : \033[0m1\n"
        "una riga qualsiasi\n"
        "\033[1;34mGiocatore : \033[0mal ice\033[1;34m Coordinate : \033[0m[0][7]"
        "\033[1;34m Indizi Trovati : \033[0m4\n"
        "\033[1;34mGiocatore : \033[0mrotto\033[1;34m Coordinate : \033[0m[x][7]"
        "\033[1;34m Indizi Trovati : \033[0m0\n"
        "\n";
    const auto giocatori = leggiInfoUtenti(testo);
    ASSERT_EQ(giocatori.size(), 2u);
    EXPECT_EQ(giocatori[0].nick, "bob");
    EXPECT_EQ(giocatori[0].riga, 3);
    EXPECT_EQ(giocatori[0].colonna, 12);
    // The score is kept as the character read, '1', not as the number 1.
    EXPECT_EQ(giocatori[0].punteggio, '1');
    EXPECT_EQ(giocatori[1].nick, "al ice");
    EXPECT_EQ(giocatori[1].punteggio, '4');
    EXPECT_TRUE(inElenco(giocatori, "bob"));
    EXPECT_FALSE(inElenco(giocatori, "rotto"));
    // The last argument is the nickname to leave out. Bob stands on [3][12], so alice finds him
    // there and bob himself gets null.
    ASSERT_NE(giocatoreIn(giocatori, 3, 12, "alice"), nullptr);
    EXPECT_EQ(giocatoreIn(giocatori, 3, 12, "bob"), nullptr) << "never oneself";
    EXPECT_TRUE(leggiInfoUtenti("\n").empty());
    EXPECT_TRUE(leggiInfoUtenti("").empty());
    // A text cut in the middle of a line keeps the whole lines before it.
    EXPECT_EQ(leggiInfoUtenti(testo.substr(0, testo.find("al ice") + 3)).size(), 1u);
    EXPECT_FALSE(giocatori[0].assente);

    // A player whose connection dropped keeps its line, with the away mark after its clues.
    const std::string via = std::string("\033[1;34mGiocatore : \033[0mcarla\033[1;34m Coordinate : \033[0m[2][5]") +
                            "\033[1;34m Indizi Trovati : \033[0m3" + protocol::INFO_ASSENTE + "\n";
    // Putting carla's line in front moves bob to index 1. His flag is still false, so the mark
    // does not spill over to the next line.
    const auto con_assente = leggiInfoUtenti(via + testo);
    ASSERT_EQ(con_assente.size(), 3u);
    EXPECT_EQ(con_assente[0].nick, "carla");
    EXPECT_EQ(con_assente[0].punteggio, '3');
    EXPECT_EQ(con_assente[0].colonna, 5);
    EXPECT_TRUE(con_assente[0].assente);
    EXPECT_FALSE(con_assente[1].assente);
}

TEST(TesoroScheduler, KeysFirstThenTheEndProbeThenTheLiveRefresh) {
    using namespace std::chrono_literals;
    // Each call takes its time as an argument, so the test moves through more than a second
    // without sleeping.
    const auto t0 = Orologio::now();
    Pianificatore p;
    p.riparti(t0);
    struct Caso {
        bool abbandono, coda, sonda;
        Orologio::time_point ora;
        Richiesta attesa;
    };
    // Each row clears the flag that won the row before, which brings out the next in rank. With
    // none set, the players list is due at once, because riparti was given t0.
    const Caso casi[] = {
        {true, true, true, t0, Richiesta::Abbandono},
        {false, true, true, t0, Richiesta::Mossa},
        {false, false, true, t0, Richiesta::Sonda},
        {false, false, false, t0, Richiesta::InfoUtenti},
    };
    for (const Caso& c : casi) EXPECT_EQ(scegliRichiesta(p, c.abbandono, c.coda, c.sonda, c.ora), c.attesa);

    // After the players list, the clock; then nothing until a second has passed.
    p.inviata(Richiesta::InfoUtenti, t0);
    EXPECT_EQ(scegliRichiesta(p, false, false, false, t0), Richiesta::Tempo);
    p.inviata(Richiesta::Tempo, t0 + 10ms);
    EXPECT_EQ(scegliRichiesta(p, false, false, false, t0 + 500ms), Richiesta::Nessuna);
    // The interval runs from the sending of the players list at t0, not from the clock request at
    // t0 + 10ms. So 500ms is too early and 1005ms is due.
    EXPECT_EQ(p.prossimaScadenza(), t0 + INTERVALLO_AGGIORNAMENTO);
    EXPECT_EQ(scegliRichiesta(p, false, false, false, t0 + 1005ms), Richiesta::InfoUtenti);
    // A waiting move goes ahead of a refresh that is already due.
    EXPECT_EQ(scegliRichiesta(p, false, true, false, t0 + 1005ms), Richiesta::Mossa);
    // The second round starts from this later time, and the clock request again follows the list.
    p.inviata(Richiesta::InfoUtenti, t0 + 1005ms);
    EXPECT_EQ(scegliRichiesta(p, false, false, false, t0 + 1020ms), Richiesta::Tempo);
}
