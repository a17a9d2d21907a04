/*
 * Ends the client on a signal, after putting the terminal back and, while the server can still be
 * reached, telling it that the player is leaving. The installaSegnali functions choose between the
 * menu and game handlers according to where the client is. The handlers find the socket and the
 * player's position in the global flags, which must therefore be kept current.
 */
#include "signals.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

#include "globals.h"
#include "protocol.h"
#include "terminal.h"

namespace {

constexpr char USCITA_FORZATA[] = "\033[1;31m\nUscita Forzata Catturata\n\033[0m";
constexpr char OFFLINE[] = "\033[1;31mIl server è andato OFFLINE\n\033[0m";

// Writes n bytes with one write; the result is not looked at (a broken
// connection raises SIGPIPE, whose handler ends the process).
void scrivi(int fd, const void* dati, size_t n) {
    if (write(fd, dati, n) < 0) {
    }
}

void inviaAbbandono() {
    const char flag[3] = {protocol::ESCI_DAL_GIOCO, static_cast<char>(flag_posizione1),
                          static_cast<char>(flag_posizione2)};
    scrivi(connessione_flag, flag, sizeof flag);
}

void inviaUscitaAnomala() {
    const char notifica = protocol::USCITA_ANOMALA;
    scrivi(connessione_flag, &notifica, 1);
}

// Classic signal semantics: the handler stays in place after it has run, and
// the same signal is held back while it runs.
void installa(int segnale, void (*gestore)(int)) {
    struct sigaction azione {};
    azione.sa_handler = gestore;
    // No other signal is held back: if a handler's own write meets a broken connection, SIGPIPE
    // interrupts it and sighandler_4 ends the process at once, without the remaining pauses.
    sigemptyset(&azione.sa_mask);
    azione.sa_flags = SA_RESTART;
    sigaction(segnale, &azione, nullptr);
}

[[noreturn]] void uscitaDalGioco() {
    // Must come before _exit, which runs no cleanup: otherwise a signal during password entry
    // would leave the shell without echo.
    ripristinaTerminale();
    // The size less one leaves out the terminating zero.
    scrivi(STDOUT_FILENO, USCITA_FORZATA, sizeof USCITA_FORZATA - 1);
    inviaAbbandono();
    giocato = 0;
    ingame = 0;
    sleep(1);
    inviaUscitaAnomala();
    sleep(1);
    // _exit and not exit, which would run exit handlers and flush stdio, neither of them allowed
    // in a signal handler.
    _exit(0);
}

[[noreturn]] void uscitaDalMenu() {
    ripristinaTerminale();
    scrivi(STDOUT_FILENO, USCITA_FORZATA, sizeof USCITA_FORZATA - 1);
    inviaUscitaAnomala();
    giocato = 0;
    ingame = 0;
    sleep(1);
    _exit(0);
}

}  // namespace

void sighandler(int) { uscitaDalGioco(); }
void sighandler_3(int) { uscitaDalGioco(); }
void sighandler_1(int) { uscitaDalMenu(); }
void sighandler_2(int) { uscitaDalMenu(); }

// Sends nothing, since the connection is what has just failed.
void sighandler_4(int) {
    ripristinaTerminale();
    scrivi(STDOUT_FILENO, OFFLINE, sizeof OFFLINE - 1);
    _exit(0);
}

void installaSegnaliMenu() {
    installa(SIGINT, sighandler_1);
    installa(SIGQUIT, sighandler_1);
    installa(SIGHUP, sighandler_2);
    installa(SIGTERM, sighandler_2);
    installa(SIGABRT, sighandler_2);
    installa(SIGTSTP, sighandler_2);
    installa(SIGPIPE, sighandler_4);
}

// Leaves SIGABRT alone, so whichever handler the menu or game set last installed for it stays in
// force.
void installaSegnaliVittoria() {
    installa(SIGINT, sighandler);
    installa(SIGQUIT, sighandler);
    installa(SIGHUP, sighandler_3);
    installa(SIGTERM, sighandler_3);
    installa(SIGTSTP, sighandler_3);
    installa(SIGPIPE, sighandler_4);
}

void installaSegnaliGioco() {
    installaSegnaliVittoria();
    installa(SIGABRT, sighandler_3);
}
