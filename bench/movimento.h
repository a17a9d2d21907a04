// Logged-in players that make lock-step move round trips as fast as the
// server answers, spread over a few epoll threads, with every round trip's
// latency measured.
#pragma once

#include <string>
#include <vector>

#include "collegamento.h"
#include "statistiche.h"

namespace carico {

struct EsitoMovimento {
    Sommario sommario;
    int errori = 0;        // connections lost or answers that never came
    int fine_partita = 0;  // players told that the match is over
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
// measures the round trips of the last secondi. Closes the sockets.
EsitoMovimento muovi(std::vector<ConnessioneInGioco> giocatori, double riscaldamento, double secondi, int thread);

}  // namespace carico
