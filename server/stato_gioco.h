// The state of one player's game loop: what the moves decide on and the game
// loop answers from.
#pragma once

struct StatoGioco {
    char personaggio[3] = {0, 0, 0};      // last answer: row, column, cell code
    char nuova_posizione[3] = {0, 0, 0};  // last command received: key, row, column
    int flag = 1;                         // the loop goes on while it is 1
    int vittoria = 0;                     // 1 once this player has won the match
    unsigned partita = 0;                 // the match played: the match number when spawned
    int Ric_messaggio = 0;                // 1 when a clue text waits to be sent
    char messaggio[1000] = {};
    // What giaPreso answered for this loop's player and clues "0" to "3"
    // (-1: not asked yet), while versione_presi is still versione.
    struct {
        unsigned long long versione = 0;
        signed char preso[4] = {-1, -1, -1, -1};
    } presi;
};
