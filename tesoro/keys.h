// What a key means on each screen. Keys are the values ncurses returns:
// characters, and its KEY_ codes for the arrows, Enter and Backspace.
#pragma once

#include <string>

namespace tesoro {

enum class Azione { Nessuna, Su, Giu, Sinistra, Destra, Menu };

// Teaches ncurses both encodings of the four arrows, ESC [ A..D and
// ESC O A..D, whatever the terminal description says: a terminal that ignores
// the keypad mode, or a TERM that does not match it, sends the first. Called
// once the screen is open.
void riconosciFrecce();

// In a match: w a s d, the arrows, h j k l, and z q for AZERTY keyboards
// (z up, q left) move; c leaves for the menu.
Azione azioneDiGioco(int tasto);

// The move command's key for a move action ("w", "s", "a", "d"); 0 otherwise.
char tastoDiMossa(Azione azione);

// At the menu: 'a', 'b', 'c', 'g' (watch the match), 'v' (the standings),
// 'm' (back to the world list), 'p' (the recorded matches), either case; 0
// for any other key.
char sceltaDiMenu(int tasto);

// The key that leaves a screen of the feed for the menu: 'c' (either case) or Esc.
bool tastoIndietro(int tasto);

// The key that shows the rules screen.
inline constexpr int TASTO_REGOLE = '?';

// Whether the key is only the terminal telling of a new size.
bool soloRidimensionamento(int tasto);

enum class EsitoCampo { Continua, Conferma, Annulla };

// Edits a field with one key: printable characters are added (at most 255
// bytes; a nickname takes no ":", which would end it on the wire),
// Backspace removes the last character, Enter confirms, Esc gives up.
EsitoCampo modificaCampo(std::string& testo, int tasto, bool nickname);

}  // namespace tesoro
