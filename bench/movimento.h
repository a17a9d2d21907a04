// Logged-in players that make lock-step move round trips as fast as the
// server answers, spread over a few epoll threads, with every round trip's
// latency measured.
#pragma once

#include <string>
#include <vector>

#include "collegamento.h"
#include "processo.h"
#include "statistiche.h"

namespace carico {

struct EsitoMovimento {
    Sommario sommario;
    int errori = 0;        // connections lost or answers that never came
    int fine_partita = 0;  // players told that the match is over
    // Shares of the measured window, over the generator's workers: the
    // mean time on a core, the busiest worker's, and the mean time spent
    // ready to run but waiting for a core (the machine's other load).
    double cpu = 0, cpu_max = 0, in_coda = 0;
    // What the server process used over the measured window, when its pid
    // was given (threads that ended within the window are not counted).
    ContiProcesso server;
};

// Logs in nick prefisso+k for k in [da, da + n) with password, paralleli at
// a time; the ones that fail are counted in falliti.
std::vector<ConnessioneInGioco> entra_tutti(int porta, const std::string& prefisso, int da, int n,
                                            const std::string& password, int paralleli, int& falliti);

// One bot alone at full speed, nick nome-<pid> with password nome, until the
// match is over for it: it follows the clue chain to the treasure, or wins by
// score at its first move after the clock. True when it finished the match.
bool finisci_con_un_bot(int porta, const std::string& nome);

// Moves every player back and forth for riscaldamento + secondi seconds and
// measures the round trips of the last secondi, with thread workers, each
// with its own epoll set and its share of the players. With a server pid
// (else 0), also counts what that process used meanwhile. Closes the
// sockets.
EsitoMovimento muovi(std::vector<ConnessioneInGioco> giocatori, double riscaldamento, double secondi, int thread,
                     pid_t server);

}  // namespace carico
