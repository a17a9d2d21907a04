/*
 * Runs the replay as a program of its own: the file is read whole, parsed into a match, and handed
 * to a loop that draws, waits, takes keys and advances the clock. Each step before the loop can
 * fail with a message and status 1, and the terminal is opened last, so those messages go to an
 * ordinary screen.
 */
#include "rivedi_programma.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "drawing.h"
#include "scheduler.h"
#include "rivedi.h"
#include "signals.h"

namespace tesoro {

namespace {

// Larger than any recording the server keeps; a bigger file is no recording.
constexpr std::streamsize MAX_BYTE_RECORDING = 256LL * 1024 * 1024;

bool leggiFile(const char* percorso, std::string& testo, std::string& errore) {
    std::ifstream f(percorso, std::ios::binary);
    if (!f) {
        // errno is read at once, before another call can change it.
        errore = std::strerror(errno);
        return false;
    }
    testo.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    if (static_cast<std::streamsize>(testo.size()) > MAX_BYTE_RECORDING) {
        errore = "troppo grande per una registrazione";
        return false;
    }
    return true;
}

int giro(Riproduzione& r, Terminale& t) {
    auto prima = Orologio::now();
    for (;;) {
        t.disegna(componiRivedi(r, t.righe(), t.colonne()));
        // At most 0.2 s, so the clock on screen keeps moving between distant events. The added
        // millisecond makes up for the truncation below: 0.0004 s gives a timeout of 1, not a busy
        // loop on 0.
        const double attesa = std::clamp(r.secondiAlProssimo(), 0.0, 0.2);
        struct pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {pipeSegnali(), POLLIN, 0}};
        poll(p, 2, static_cast<int>(attesa * 1000) + 1);
        if ((p[1].revents & POLLIN) && segnaleArrivato() != 0) return 0;
        // With its input gone the loop could no longer be told to quit, and poll would return at
        // once each time.
        if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return 0;
        // The bound lets drawing and the clock go on while a key is held down.
        for (int n = 0; n < 64; ++n) {
            const int k = t.tasto();
            if (k < 0) break;
            if (!tastoRivedi(r, k)) return 0;
        }
        // Keys come before the clock, so a new speed or a pause already covers the time since the
        // last turn. prima moves on even while paused; otherwise the whole pause would be replayed
        // on resuming.
        const auto ora = Orologio::now();
        r.trascorre(std::chrono::duration<double>(ora - prima).count());
        prima = ora;
    }
}

}  // namespace

int eseguiRivedi(const char* percorso) {
    std::string testo;
    std::string errore;
    if (!leggiFile(percorso, testo, errore)) {
        fprintf(stderr, "tesoro: %s: %s\n", percorso, errore.c_str());
        return 1;
    }
    auto partita = protocol::leggi_registrazione(testo, errore);
    if (!partita) {
        fprintf(stderr, "tesoro: %s: %s\n", percorso, errore.c_str());
        return 1;
    }
    // Must precede giro, which polls the signal pipe.
    if (!installaSegnali()) {
        perror("tesoro: pipe");
        return 1;
    }
    Riproduzione r(std::move(*partita));
    Terminale t(coloriVoluti());
    if (!t.apri()) {
        fprintf(stderr, "tesoro: il terminale non si può usare\n");
        return 1;
    }
    const int esito = giro(r, t);
    t.chiudi();
    return esito;
}

}  // namespace tesoro
