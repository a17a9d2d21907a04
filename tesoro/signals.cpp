/*
 * Turns five signals into a byte on a pipe and remembers the latest one, so that a loop polling
 * the pipe wakes up and can then ask which signal came.
 */
#include "signals.h"

#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace tesoro {

namespace {

int capi[2] = {-1, -1};
volatile sig_atomic_t arrivato = 0;
volatile sig_atomic_t riaggancio = 0;

void gestore(int segnale) {
    arrivato = segnale;
    if (segnale == SIGHUP) riaggancio = 1;
    const char byte = static_cast<char>(segnale);
    if (write(capi[1], &byte, 1) < 0) {
    }
}

}  // namespace

bool installaSegnali() {
    // The pipe comes before the handlers, which write to it. O_NONBLOCK keeps a handler from
    // hanging on a full pipe and lets the draining loop in segnaleArrivato() end.
    if (pipe2(capi, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction azione {};
    azione.sa_handler = gestore;
    sigemptyset(&azione.sa_mask);
    for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP}) sigaction(s, &azione, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return true;
}

int pipeSegnali() { return capi[0]; }

bool riagganciato() { return riaggancio != 0; }

int segnaleArrivato() {
    char scarto[16];
    while (read(capi[0], scarto, sizeof scarto) > 0) {
    }
    return arrivato;
}

}  // namespace tesoro
