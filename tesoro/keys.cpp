/*
 * Turns the key values read from ncurses into game actions, menu choices and edits of a text
 * field. The mappings keep no state, so one key can mean different things per screen: 'a' moves
 * left in a match but is a choice at the menu. Only the arrow registration touches ncurses, and it
 * must run before arrow keys are read.
 */
#include "keys.h"

#include <curses.h>

namespace tesoro {

namespace {

constexpr std::size_t MAX_CAMPO = 255;
constexpr int TASTO_ESC = 27;

}  // namespace

void riconosciFrecce() {
    static constexpr struct {
        char finale;
        int codice;
    } frecce[] = {{'A', KEY_UP}, {'B', KEY_DOWN}, {'C', KEY_RIGHT}, {'D', KEY_LEFT}};
    for (const auto& f : frecce) {
        for (char introduttore : {'[', 'O'}) {
            // define_key takes a null-terminated string, hence the closing '\0'. With '[' and 'A'
            // this is ESC [ A, reported from then on as KEY_UP.
            const char sequenza[] = {static_cast<char>(TASTO_ESC), introduttore, f.finale, '\0'};
            define_key(sequenza, f.codice);
        }
    }
}

Azione azioneDiGioco(int tasto) {
    switch (tasto) {
        case 'w':
        case 'z':
        case 'k':
        case KEY_UP: return Azione::Su;
        case 's':
        case 'j':
        case KEY_DOWN: return Azione::Giu;
        case 'a':
        case 'q':
        case 'h':
        case KEY_LEFT: return Azione::Sinistra;
        case 'd':
        case 'l':
        case KEY_RIGHT: return Azione::Destra;
        case 'c': return Azione::Menu;
        default: return Azione::Nessuna;
    }
}

char tastoDiMossa(Azione azione) {
    switch (azione) {
        case Azione::Su: return 'w';
        case Azione::Giu: return 's';
        case Azione::Sinistra: return 'a';
        case Azione::Destra: return 'd';
        default: return 0;
    }
}

char sceltaDiMenu(int tasto) {
    switch (tasto) {
        case 'a':
        case 'A': return 'a';
        case 'b':
        case 'B': return 'b';
        case 'c':
        case 'C': return 'c';
        case 'g':
        case 'G': return 'g';
        case 'v':
        case 'V': return 'v';
        case 'm':
        case 'M': return 'm';
        case 'p':
        case 'P': return 'p';
        default: return 0;
    }
}

bool tastoIndietro(int tasto) { return tasto == 'c' || tasto == 'C' || tasto == TASTO_ESC; }

bool soloRidimensionamento(int tasto) { return tasto == KEY_RESIZE; }

EsitoCampo modificaCampo(std::string& testo, int tasto, bool nickname) {
    if (tasto == '\n' || tasto == '\r' || tasto == KEY_ENTER) return EsitoCampo::Conferma;
    if (tasto == TASTO_ESC) return EsitoCampo::Annulla;
    // Handled before the length check below, so a full field can still be shortened.
    if (tasto == KEY_BACKSPACE || tasto == 127 || tasto == 8) {
        // A whole UTF-8 character: its continuation bytes, then its first byte.
        while (!testo.empty() && (static_cast<unsigned char>(testo.back()) & 0xC0) == 0x80) testo.pop_back();
        // For "è" (C3 A8) the loop drops A8 and this drops C3. The second test covers a field that
        // was empty or held only continuation bytes.
        if (!testo.empty()) testo.pop_back();
        return EsitoCampo::Continua;
    }
    // Bytes from 0x80 up arrive one per key and build a UTF-8 character over several calls. KEY_
    // codes lie above 0xFF, so an unhandled function key adds nothing.
    const bool stampabile = (tasto >= 0x20 && tasto < 0x7F) || (tasto >= 0x80 && tasto <= 0xFF);
    if (!stampabile || testo.size() >= MAX_CAMPO) return EsitoCampo::Continua;
    if (nickname && tasto == ':') return EsitoCampo::Continua;
    testo.push_back(static_cast<char>(tasto));
    return EsitoCampo::Continua;
}

}  // namespace tesoro
