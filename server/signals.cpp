#include "signals.h"

#include <signal.h>
#include <unistd.h>

#include "world.h"

namespace {
int fd_avviso = -1;
}

void handlerpipe(Connessione& c) {
    std::lock_guard<std::mutex> lock(mymutex);
    // Every record this connection added leaves the list: after a command of
    // no known kind it may have logged in again under another nickname.
    while (utente* u = getNode(c.id, Ut)) {
        // Inside the game loop the player's "O" is at its recorded cell. Once
        // the loop has ended that "O" is already gone, and the cell may hold
        // another player by now.
        if (c.in_gioco && c.partita == numero_mappa && cella(u->x, u->y) == protocol::CELLA_GIOCATORE)
            imposta_cella(u->x, u->y, protocol::CELLA_LIBERA);
        Ut = EliminaScollegato(Ut, u->nick);
    }
    if (c.in_gioco) {
        if (c.partita == numero_mappa) --utenti_che_giocano;
        c.in_gioco = false;
        suona_campanello();
    }
}

void handlerCtrlC(int) {
    if (fd_avviso >= 0) {
        char uno = 1;
        ssize_t ignorato = write(fd_avviso, &uno, 1);
        (void)ignorato;
    }
}

void installa_segnali(int avviso_fd) {
    fd_avviso = avviso_fd;
    struct sigaction sa {};
    sa.sa_handler = handlerCtrlC;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: the accept loop wakes up and looks at the pipe
    sigaction(SIGINT, &sa, nullptr);
    // A file-size limit reached makes the write fail (and the fatal path
    // report it) instead of killing the process.
    for (int s : {SIGQUIT, SIGHUP, SIGTERM, SIGABRT, SIGTSTP, SIGPIPE, SIGXFSZ}) signal(s, SIG_IGN);
}
