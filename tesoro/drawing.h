// The terminal under ncurses: opened on the alternate screen with a hidden
// cursor and single-key input, the grid copied onto it (ncurses sends only
// the cells that changed), and the terminal put back as it was.
#pragma once

#include "screen_model.h"

namespace tesoro {

class Terminale {
 public:
    // colori false draws without any colour (NO_COLOR).
    explicit Terminale(bool colori) : colori_(colori) {}
    ~Terminale() { chiudi(); }
    Terminale(const Terminale&) = delete;
    Terminale& operator=(const Terminale&) = delete;

    // False when standard input and output are no terminal ncurses can drive.
    bool apri();
    // Restores the terminal's modes and leaves the alternate screen; safe to call twice.
    void chiudi();

    int righe() const;
    int colonne() const;
    void disegna(const Griglia& griglia);
    // The next key, or -1 when none is waiting.
    int tasto();

 private:
    bool colori_;
    bool aperto_ = false;
    bool utf8_ = true;
    void* schermo_ = nullptr;
};

// Colours are off when NO_COLOR is set and not empty.
bool coloriVoluti();

}  // namespace tesoro
