#include "signals.h"

#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace {
int fd_avviso = -1;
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
