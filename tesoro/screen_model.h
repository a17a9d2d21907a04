// The screen as a grid of cells, composed from the state alone: what each
// position of the terminal shows and in which colour. Drawing copies it to
// the terminal; tests read it without one.
#pragma once

#include <string>
#include <vector>

#include "state.h"

namespace tesoro {

// The smallest terminal the game screen fits in.
inline constexpr int RIGHE_MINIME = 24;
inline constexpr int COLONNE_MINIME = 80;

// Where the map is drawn: the glyph of map cell (r, c) stands at screen row
// MAPPA_RIGA + r, column MAPPA_COLONNA + 2 * c.
inline constexpr int MAPPA_RIGA = 2;
inline constexpr int MAPPA_COLONNA = 5;
// First column of the panel beside the map.
inline constexpr int PANNELLO_COLONNA = 48;

struct Cella {
    char testo[5] = {' ', 0, 0, 0, 0};  // one character, UTF-8
    Colore colore = Colore::Normale;
};

class Griglia {
 public:
    Griglia(int righe, int colonne);

    int righe() const { return righe_; }
    int colonne() const { return colonne_; }
    const Cella& cella(int r, int c) const;
    // The characters of row r as one text (trailing blanks kept).
    std::string riga(int r) const;

    // Writes text from (r, c) on, one cell per character, cut at the right
    // edge; control characters show as "?". Returns the column after it.
    int scrivi(int r, int c, const std::string& testo, Colore colore = Colore::Normale);

 private:
    int righe_;
    int colonne_;
    std::vector<Cella> celle_;
};

// Writes text over as many rows as it needs from row r on, at most n rows,
// breaking lines at spaces. Returns the rows used.
int scriviACapo(Griglia& g, int r, int c, const std::string& testo, Colore colore, int n);

// The status line at the bottom: the keys of the screen, after the notice
// that the server is late when it is.
void scriviStato(Griglia& g, const Stato& s, const std::string& tasti);

// The frame of the map with no cell in it: column numbers, row labels, borders.
void componiMappaVuota(Griglia& g);

// The glyph and colour of a cell of the local map, as the classic client
// draws it: the player a blue "0", an obstacle a red "#", a clue found a green
// "?", any other byte itself.
Cella glifoMappa(char cella);
// Another player on the map.
Cella glifoAltroGiocatore();

// The whole screen for a terminal of righe x colonne.
Griglia componiSchermo(const Stato& stato, int righe, int colonne);

}  // namespace tesoro
