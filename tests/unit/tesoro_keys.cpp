// The full-screen client's keys and the fields being typed.
#include <curses.h>
#include <gtest/gtest.h>
#include <string>

#include "keys.h"

using namespace tesoro;

TEST(TesoroKeys, EveryLayoutMovesTheSameWay) {
    struct Caso {
        int tasto;
        Azione azione;
    };
    // The arrows, the vi letters and both the w/a and z/q pairs share the same actions. Letters
    // are matched by exact case, and a key outside the table, KEY_RESIZE included, gives Nessuna.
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
    // The way back is narrower than the way in: 'k', 'z' and KEY_UP all become Su, but Su becomes
    // just 'w'. An action that is no direction gives 0.
    EXPECT_EQ(tastoDiMossa(Azione::Su), 'w');
    EXPECT_EQ(tastoDiMossa(Azione::Giu), 's');
    EXPECT_EQ(tastoDiMossa(Azione::Sinistra), 'a');
    EXPECT_EQ(tastoDiMossa(Azione::Destra), 'd');
    EXPECT_EQ(tastoDiMossa(Azione::Menu), 0);
    // Here an upper-case letter is accepted and lowered, which azioneDiGioco does not do.
    EXPECT_EQ(sceltaDiMenu('B'), 'b');
    EXPECT_EQ(sceltaDiMenu('x'), 0);
}

TEST(TesoroKeys, FieldsEditWithBackspaceEnterAndEsc) {
    std::string testo;
    // Typing goes in byte by byte, so a two-byte letter takes two calls, and Continua after the
    // first half keeps the field open.
    for (int k : {int{'a'}, int{'l'}, 0xC3, 0xA8, int{'x'}})
        EXPECT_EQ(modificaCampo(testo, k, true), EsitoCampo::Continua);
    EXPECT_EQ(testo, "al\xC3\xA8x");
    modificaCampo(testo, KEY_BACKSPACE, true);
    // Terminals may send backspace as 127 instead of KEY_BACKSPACE, so both must delete, and by
    // whole characters rather than bytes.
    modificaCampo(testo, 127, true);  // a whole two-byte character goes
    EXPECT_EQ(testo, "al");
    modificaCampo(testo, ':', true);
    EXPECT_EQ(testo, "al") << "a nickname cannot hold the separator";
    std::string password;
    // With false as the last argument the colon is kept.
    modificaCampo(password, ':', false);
    EXPECT_EQ(password, ":");
    modificaCampo(testo, '\t', true);
    modificaCampo(testo, KEY_F(1), true);
    EXPECT_EQ(testo, "al");
    EXPECT_EQ(modificaCampo(testo, '\r', true), EsitoCampo::Conferma);
    // Carriage return and the keypad's Enter both confirm; 27 is Esc, which cancels.
    EXPECT_EQ(modificaCampo(testo, KEY_ENTER, true), EsitoCampo::Conferma);
    EXPECT_EQ(modificaCampo(testo, 27, true), EsitoCampo::Annulla);
    std::string pieno;
    // 300 keys against a limit of 255: the extra ones are ignored.
    for (int n = 0; n < 300; ++n) modificaCampo(pieno, 'p', false);
    EXPECT_EQ(pieno.size(), 255u);
    std::string vuoto;
    modificaCampo(vuoto, KEY_BACKSPACE, false);
    EXPECT_TRUE(vuoto.empty());
}
