/*
 * Builds the map screen as one text in memory and then writes it with a single call, and shows the
 * blinking victory banner. componiMappa drives the work: it appends the column header, the rows
 * made by aggiungiRiga and the position line to a Testo, which keeps the text inside the caller's
 * buffer. stampaMappa supplies that buffer and passes the result to stampa.
 */
#include "screens.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "signals.h"
#include "terminal.h"

namespace {

// Appends texts to a fixed buffer; what does not fit is left out and the
// buffer stays terminated.
class Testo {
 public:
    Testo(char* buffer, std::size_t dimensione) : buffer_(buffer), dimensione_(dimensione) {
        if (dimensione_ > 0) buffer_[0] = '\0';
    }
    void aggiungi(const char* pezzo) {
        if (dimensione_ == 0) return;
        // snprintf returns the length the whole piece would have had, even when it was cut, so the
        // result goes through avanza and is not added directly.
        const int scritti = snprintf(buffer_ + lunghezza_, dimensione_ - lunghezza_, "%s", pezzo);
        avanza(scritti);
    }
    void aggiungiCarattere(char c) {
        // Room is needed for the character and for the terminator after it, so one free byte is
        // not enough. A dimensione_ of 0 also ends here.
        if (lunghezza_ + 1 >= dimensione_) return;
        buffer_[lunghezza_++] = c;
        buffer_[lunghezza_] = '\0';
    }
    // The format is written at the call, where the compiler checks it
    // against the arguments.
    [[gnu::format(printf, 2, 3)]] void aggiungiFormato(const char* formato, ...) {
        if (dimensione_ == 0) return;
        va_list argomenti;
        va_start(argomenti, formato);
        avanza(vsnprintf(buffer_ + lunghezza_, dimensione_ - lunghezza_, formato, argomenti));
        va_end(argomenti);
    }
    std::size_t lunghezza() const { return lunghezza_; }

 private:
    // Keeps lunghezza_ at most dimensione_ - 1, the index of the last terminator. With dimensione_
    // 10 and lunghezza_ 7, a piece of 5 finds spazio 2, so lunghezza_ becomes 9 and later pieces
    // add nothing. Callers must have ruled out a dimensione_ of 0, or the subtraction would wrap
    // round.
    void avanza(int scritti) {
        if (scritti < 0) return;
        const std::size_t spazio = dimensione_ - lunghezza_ - 1;
        lunghezza_ += static_cast<std::size_t>(scritti) < spazio ? static_cast<std::size_t>(scritti) : spazio;
    }
    char* buffer_;
    std::size_t dimensione_;
    std::size_t lunghezza_ = 0;
};

constexpr const char* INTESTAZIONE = "\t     0  1  2  3  4  5  6  7  8  9  10 11 12 13 14 15 16 17 18 19 \n";
constexpr const char* SEPARATORE = "\t    - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n";

// Legend entries that close rows 13 to 19.
constexpr const char* LEGENDA[] = {
    "|\tw) Move Up\n",    "|\ta) Move Left\n", "|\ts) Move Down\n", "|\td) Move Right\n",
    "|\ti) Users Info\n", "|\tt) Time\n",      "|\tc) Exit\n",
};
constexpr int PRIMA_RIGA_LEGENDA = 13;

// Row 13 takes the first legend entry and row 19 the seventh and last; a larger riga would read
// past LEGENDA, so a taller map needs more entries or another first row.
const char* fineRiga(int riga) {
    if (riga < PRIMA_RIGA_LEGENDA) return "|\n";
    return LEGENDA[riga - PRIMA_RIGA_LEGENDA];
}

void aggiungiRiga(Testo& testo, const MappaLocale& mappa, int riga) {
    // One-digit row numbers get an extra space, so that the cells of rows 9 and 10 start in the
    // same column.
    testo.aggiungiFormato(riga < 10 ? "\t %d)| " : "\t%d)| ", riga);
    for (int colonna = 0; colonna < protocol::COLONNE; ++colonna) {
        const char cella = mappa[riga][colonna];
        const char* colorato = glifoColorato(cella);
        if (colorato != nullptr) {
            testo.aggiungi(colorato);
        } else {
            testo.aggiungiCarattere(cella);
        }
        testo.aggiungi(colonna < protocol::COLONNE - 1 ? "  " : " ");
    }
    testo.aggiungi(fineRiga(riga));
}

constexpr const char* BANNER =
    "\033[1;32m*****************************\n"
    "*                           *\n"
    "* Complimenti Hai Vinto !!! *\n"
    "*                           *\n"
    "*****************************\n\033[0m";

}  // namespace

const char* glifoColorato(char cella) {
    switch (cella) {
        case protocol::CELLA_GIOCATORE: return "\033[1;34m0\033[0m";
        case protocol::CELLA_OSTACOLO: return "\033[1;31m#\033[0m";
        case protocol::CELLA_INDIZIO_LEGGIBILE: return "\033[1;32m?\033[0m";
        default: return nullptr;
    }
}

// pos1 and pos2 appear in the last line and nowhere else: the player's glyph is drawn from the
// cell stored in mappa, so the caller must keep the two in step.
std::size_t componiMappa(char* buffer, std::size_t dimensione, const MappaLocale& mappa, int pos1, int pos2) {
    Testo testo(buffer, dimensione);
    testo.aggiungi("\n");
    testo.aggiungi(INTESTAZIONE);
    testo.aggiungi(SEPARATORE);
    for (int riga = 0; riga < protocol::RIGHE; ++riga) aggiungiRiga(testo, mappa, riga);
    testo.aggiungi(SEPARATORE);
    testo.aggiungiFormato("\033[1;33mTi trovi in Posizione [%d][%d]\n\033[0m", pos1, pos2);
    return testo.lunghezza();
}

void stampaMappa(const MappaLocale& mappa, int pos1, int pos2) {
    // Every cell coloured: 20 rows of 20 x 13 bytes and the rest, well under 8 KiB.
    char schermo[8192];
    componiMappa(schermo, sizeof schermo, mappa, pos1, pos2);
    stampa(schermo);
}

void stampaVittoria() {
    pulisciSchermo();
    // Each pass shows the banner for a second and an empty screen for another, so the call holds
    // its caller for about four seconds.
    for (int volta = 0; volta < 2; ++volta) {
        installaSegnaliVittoria();
        stampa(BANNER);
        sleep(1);
        pulisciSchermo();
        sleep(1);
    }
}
