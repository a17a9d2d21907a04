#include "map_generator.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "event_log.h"
#include "threads.h"
#include "world.h"

namespace {

// Coordinates are drawn modulo 19: row 19 and column 19 never receive an
// obstacle, the treasure or a clue.
int estrai() { return rand() % 19; }

struct Punto {
    int r, c;
};

// Draws cells until one is free, marks it and returns it.
Punto piazza(char codice) {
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
    if (tesoro) snprintf(dst, n, "Il Tesoro si trova in coordinate  %d %d\n", prossimo.r, prossimo.c);
    else snprintf(dst, n, "Il prossimo Indizio si trova in coordinate %d %d\n", prossimo.r, prossimo.c);
}

void scrivi_riga(int fd, const char* riga, std::size_t lung) {
    ssize_t ignorato = write(fd, riga, lung);
    (void)ignorato;
}

// Counts the match clock one second at a time up to the end of the match.
void orologio() {
    {
        std::lock_guard<std::mutex> lock(mymutex);
        tempoGioco = 0;
    }
    for (;;) {
        sleep(1);
        int tempo, finita;
        {
            std::lock_guard<std::mutex> lock(mymutex);
            tempo = ++tempoGioco;
            finita = nonvittoria;
        }
        char riga[32];
        int lung = snprintf(riga, sizeof riga, "%d\n", tempo);
        scrivi_riga(STDOUT_FILENO, riga, static_cast<std::size_t>(lung));
        if (tempo >= protocol::DURATA_PARTITA || finita != 0) return;
    }
}

}  // namespace

void genera_mappa() {
    deallocaIndizi(TopIndizio);
    TopIndizio = nullptr;
    dealloca_indizio_preso(TopIndizio_preso);
    TopIndizio_preso = nullptr;
    nonvittoria = 0;
    passaggio_preso = 0;
    ++numero_mappa;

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

void stampaMappa(int fd, const char m[protocol::RIGHE][protocol::COLONNE]) {
    static const char trattini[] = "---------------------\n";
    scrivi_riga(fd, trattini, sizeof trattini - 1);
    for (int r = 0; r < protocol::RIGHE; ++r) {
        char riga[protocol::COLONNE + 3];
        riga[0] = '|';
        std::memcpy(riga + 1, m[r], protocol::COLONNE);
        riga[protocol::COLONNE + 1] = '|';
        riga[protocol::COLONNE + 2] = '\n';
        scrivi_riga(fd, riga, sizeof riga);
    }
    scrivi_riga(fd, trattini, sizeof trattini - 1);
}

void* GeneraMapp(void*) {
    srand(static_cast<unsigned>(time(nullptr)));
    {
        std::lock_guard<std::mutex> lock(mymutex);
        genera_mappa();
        char data[LUNG_DATA];
        DataNow(data);
        char riga[LUNG_DATA + 64];
        snprintf(riga, sizeof riga, "Nuova mappa generata in data %s\n", data);
        stampaLog(fdlog, riga);
        stampaMappa(fdlog, mappa);
    }
    // The hand-overs waiting for this map send the next-match signal now.
    suona_campanello();
    orologio();
    return nullptr;
}

void avvia_generatore() {
    if (!avvia_thread_staccato(GeneraMapp, nullptr)) error("Errore Thread\n");
}
