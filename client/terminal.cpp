#include "terminal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <termios.h>
#include <unistd.h>

#include "globals.h"

void stampa(const char* messaggio) {
    const size_t lunghezza = strlen(messaggio);
    if (write(STDOUT_FILENO, messaggio, lunghezza) < 0) client::error("Error write\n");
}

void cleanBuffer() {
    char c = 0;
    while (read(STDIN_FILENO, &c, 1) == 1) {
        if (c == '\n') return;
    }
}

void pauseT() {
    stampa("\nPremere Invio Per Continuare...\n");
    cleanBuffer();
}

namespace {

void scriviErrore(const char* testo) {
    if (write(STDERR_FILENO, testo, strlen(testo)) < 0) return;
}

}  // namespace

void client::error(const char* messaggio) {
    perror(messaggio);
    ripristinaTerminale();
    exit(1);
}

void client::erroreConsiglio(const char* messaggio, const char* consiglio) {
    perror(messaggio);
    scriviErrore(consiglio);
    ripristinaTerminale();
    exit(1);
}

void client::erroreUso(const char* messaggio) {
    scriviErrore(messaggio);
    ripristinaTerminale();
    exit(1);
}

void pulisciSchermo() {
    // The screen is cleared by the terminal's own "clear"; its result does not matter.
    if (system("clear") == -1) return;
}

int leggiTasto(char* tasto) {
    const ssize_t letti = read(STDIN_FILENO, tasto, 1);
    if (letti < 0) return -1;
    return letti == 1 ? 1 : 0;
}

namespace {

// Turns terminal echo off, keeping the echo of the newline, and saves the
// settings first so that they can be put back (also by a signal handler).
bool spegniEco() {
    if (!isatty(STDIN_FILENO)) return false;
    struct termios attuale {};
    if (tcgetattr(STDIN_FILENO, &attuale) != 0) return false;
    termios_salvato = attuale;
    eco_spento = 1;
    attuale.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    attuale.c_lflag |= ECHONL;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &attuale) != 0) {
        eco_spento = 0;
        return false;
    }
    return true;
}

}  // namespace

ssize_t leggiTesto(const char* richiesta, char* testo, std::size_t dimensione, bool segreto, bool* troncato) {
    // Echo goes off before the prompt appears, so nothing typed after it is shown.
    const bool senza_eco = segreto && spegniEco();
    stampa(richiesta);
    const ssize_t letti = read(STDIN_FILENO, testo, dimensione);
    if (senza_eco) ripristinaTerminale();
    if (troncato) *troncato = letti > 0 && static_cast<std::size_t>(letti) == dimensione && testo[letti - 1] != '\n';
    if (letti <= 0) {
        testo[0] = '\0';
        return letti;
    }
    testo[letti - 1] = '\0';
    return letti;
}

void ripristinaTerminale() {
    if (!eco_spento) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &termios_salvato);
    eco_spento = 0;
}
