#include "map_generator.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "campanello.h"
#include "casuale.h"
#include "event_log.h"
#include "formati.h"
#include "messaggi.h"
#include "partita.h"
#include "threads.h"
#include "world.h"

namespace {

// How long a map generator that could not be started waits before the next try.
constexpr auto PAUSA_NUOVO_THREAD = std::chrono::milliseconds(100);

// Coordinates are drawn modulo 19: row 19 and column 19 never receive an
// obstacle, the treasure or a clue.
int estrai() { return estrai_coordinata(); }

struct Punto {
    int r, c;
};

// Draws cells until one is free, marks it and returns it.
Punto piazza(char codice) REQUIRES(mymutex) {
    for (;;) {
        int r = estrai();
        int c = estrai();
        if (mappa[r][c] == protocol::CELLA_LIBERA) {
            mappa[r][c] = codice;
            return {r, c};
        }
    }
}

void testo_indizio(char* dst, std::size_t n, Punto prossimo, bool tesoro) {
    protocol::scrivi_testo_indizio(dst, n, {prossimo.r, prossimo.c, tesoro});
}

void scrivi_riga(int fd, const char* riga, std::size_t lung) {
    ssize_t ignorato = write(fd, riga, lung);
    (void)ignorato;
}

// Counts the match clock one second at a time up to the end of the match.
void orologio() EXCLUDES(mymutex) {
    {
        Blocco lock(mymutex);
        tempoGioco = 0;
    }
    for (;;) {
        sleep(1);
        int tempo, finita;
        {
            Blocco lock(mymutex);
            tempo = ++tempoGioco;
            finita = nonvittoria;
        }
        char riga[32];
        int lung = snprintf(riga, sizeof riga, "%d\n", tempo);
        scrivi_riga(STDOUT_FILENO, riga, static_cast<std::size_t>(lung));
        if (tempo >= protocol::DURATA_PARTITA || finita != 0) return;
    }
}

// The map and clue chain of a new match, in place of the last ones.
void costruisci_mappa() REQUIRES(mymutex) {
    deallocaIndizi(TopIndizio);
    TopIndizio = nullptr;
    dealloca_indizio_preso(TopIndizio_preso);
    TopIndizio_preso = nullptr;
    // The clock of the new match starts at zero with its map, in the same
    // hold of the lock: a player spawned on it before the clock thread runs
    // must not have its first move judged against the last match's time.
    tempoGioco = 0;

    std::memset(mappa, protocol::CELLA_LIBERA, sizeof mappa);
    for (int tentativo = 0; tentativo < 8; ++tentativo) {
        int r = estrai();
        int c = estrai();
        if (mappa[r][c] == protocol::CELLA_LIBERA) mappa[r][c] = protocol::CELLA_OSTACOLO;
    }
    Punto tesoro = piazza(protocol::CELLA_TESORO);
    Punto indizi[4];
    for (int k = 0; k < 4; ++k) indizi[k] = piazza(static_cast<char>('0' + k));

    for (int k = 0; k < 4; ++k) {
        char testo[1000];
        bool ultimo = k == 3;
        testo_indizio(testo, sizeof testo, ultimo ? tesoro : indizi[k + 1], ultimo);
        TopIndizio = aggiungi_indizio(TopIndizio, testo, indizi[k].r, indizi[k].c, '0' + k);
    }
}

}  // namespace

void genera_mappa() {
    // Handlers still inside the game loop of the last match are late: they
    // are no longer counted, and their next move is told the match is over.
    apri_nuova_partita(costruisci_mappa);
}

std::size_t testo_mappa(char* dst, std::size_t n, const char m[protocol::RIGHE][protocol::COLONNE]) {
    const char* trattini = storico::TRATTINI_MAPPA;
    constexpr std::size_t lung_trattini = sizeof storico::TRATTINI_MAPPA - 1;
    constexpr std::size_t lung_riga = protocol::COLONNE + 3;
    if (n < LUNG_DUMP_MAPPA + 1) {
        if (n > 0) dst[0] = '\0';
        return 0;
    }
    char* p = dst;
    std::memcpy(p, trattini, lung_trattini);
    p += lung_trattini;
    for (int r = 0; r < protocol::RIGHE; ++r) {
        p[0] = '|';
        std::memcpy(p + 1, m[r], protocol::COLONNE);
        p[protocol::COLONNE + 1] = '|';
        p[protocol::COLONNE + 2] = '\n';
        p += lung_riga;
    }
    std::memcpy(p, trattini, lung_trattini);
    p += lung_trattini;
    *p = '\0';
    return static_cast<std::size_t>(p - dst);
}

void stampaMappa(int fd, const char m[protocol::RIGHE][protocol::COLONNE]) {
    // One write, so that no other thread's log line can land inside the dump.
    char dump[LUNG_DUMP_MAPPA + 1];
    std::size_t lung = testo_mappa(dump, sizeof dump, m);
    scrivi_riga(fd, dump, lung);
}

void* GeneraMapp(void*) {
    semina_casuale();
    {
        Blocco lock(mymutex);
        genera_mappa();
        // The new-map line and its dump go out in one write, so the dump
        // always follows its own line whole.
        char data[LUNG_DATA];
        DataNow(data);
        char testo[LUNG_DATA + 64 + LUNG_DUMP_MAPPA + 1];
        int lung = snprintf(testo, sizeof testo, storico::NUOVA_MAPPA, data);
        if (lung < 0 || static_cast<std::size_t>(lung) >= sizeof testo) lung = 0;
        testo_mappa(testo + lung, sizeof testo - static_cast<std::size_t>(lung), mappa);
        stampaLog(fdlog, testo);
    }
    // The hand-overs waiting for this map send the next-match signal now.
    suona_campanello();
    orologio();
    return nullptr;
}

void avvia_generatore() {
    // Threads or memory have run out for now: a connection that ends, or a
    // thread that finishes, gives them back, so the start is tried again
    // after a short pause instead of ending the server.
    while (!avvia_thread_staccato(GeneraMapp, nullptr)) std::this_thread::sleep_for(PAUSA_NUOVO_THREAD);
}
