#include "drawing.h"

#include "keys.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curses.h>
#include <langinfo.h>

namespace tesoro {

namespace {

constexpr const char* TERMINALE_DI_RIPIEGO = "vt100";

short coppia(Colore colore) {
    switch (colore) {
        case Colore::Rosso: return 1;
        case Colore::Verde: return 2;
        case Colore::Giallo: return 3;
        case Colore::Blu: return 4;
        case Colore::Magenta: return 5;
        case Colore::Normale: return 0;
    }
    return 0;
}

void preparaColori() {
    start_color();
    use_default_colors();
    init_pair(1, COLOR_RED, -1);
    init_pair(2, COLOR_GREEN, -1);
    init_pair(3, COLOR_YELLOW, -1);
    init_pair(4, COLOR_BLUE, -1);
    init_pair(5, COLOR_MAGENTA, -1);
}

// A character beyond ASCII on a terminal whose locale is not UTF-8: the
// accented letters of the texts lose their accent, anything else is "?".
const char* inAscii(const char* testo) {
    static const struct {
        const char* utf8;
        const char* ascii;
    } kLettere[] = {{"è", "e"}, {"é", "e"}, {"à", "a"}, {"ì", "i"}, {"ò", "o"}, {"ù", "u"}};
    for (const auto& l : kLettere) {
        if (std::strcmp(testo, l.utf8) == 0) return l.ascii;
    }
    return "?";
}

}  // namespace

bool coloriVoluti() {
    const char* no_color = getenv("NO_COLOR");
    return no_color == nullptr || no_color[0] == '\0';
}

bool Terminale::apri() {
    // No terminal type at all (an SSH client that sends none, a bare
    // environment): the plainest one every terminal emulator understands.
    const char* tipo = getenv("TERM");
    SCREEN* schermo = newterm(tipo == nullptr || tipo[0] == '\0' ? TERMINALE_DI_RIPIEGO : nullptr, stdout, stdin);
    if (schermo == nullptr) return false;
    schermo_ = schermo;
    set_term(schermo);
    aperto_ = true;
    // A terminal that cannot move its cursor (such as "dumb") would only show garbage.
    const char* sposta = tigetstr(const_cast<char*>("cup"));
    if (sposta == nullptr || sposta == reinterpret_cast<const char*>(-1)) {
        chiudi();
        return false;
    }
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    riconosciFrecce();
    nodelay(stdscr, TRUE);
    set_escdelay(25);
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    curs_set(0);
    if (colori_ && has_colors()) {
        preparaColori();
    } else {
        colori_ = false;
    }
    return true;
}

void Terminale::chiudi() {
    if (!aperto_) return;
    aperto_ = false;
    curs_set(1);
    endwin();
    delscreen(static_cast<SCREEN*>(schermo_));
    schermo_ = nullptr;
    fflush(stdout);
}

int Terminale::righe() const { return LINES; }
int Terminale::colonne() const { return COLS; }

void Terminale::disegna(const Griglia& griglia) {
    erase();
    for (int r = 0; r < griglia.righe(); ++r) {
        for (int c = 0; c < griglia.colonne(); ++c) {
            const Cella& cella = griglia.cella(r, c);
            if (cella.testo[0] == ' ' && cella.colore == Colore::Normale) continue;
            const short n = colori_ ? coppia(cella.colore) : short{0};
            attrset(n != 0 ? (COLOR_PAIR(n) | A_BOLD) : A_NORMAL);
            const bool ascii = static_cast<unsigned char>(cella.testo[0]) < 0x80;
            mvaddstr(r, c, ascii || utf8_ ? cella.testo : inAscii(cella.testo));
        }
    }
    attrset(A_NORMAL);
    refresh();
}

int Terminale::tasto() {
    const int k = getch();
    return k == ERR ? -1 : k;
}

}  // namespace tesoro
