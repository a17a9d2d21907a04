// Client-wide state shared by the menu, the game loop and the signal handlers.
#pragma once

#include <csignal>
#include <termios.h>

// 1 when a match has ended for this player: the main loop logs in again by itself.
extern volatile sig_atomic_t giocato;
// 1 while the game loop is to go on.
extern volatile sig_atomic_t ingame;
// Copy of the socket descriptor, for the signal handlers.
extern volatile sig_atomic_t connessione_flag;
// Row and column of the player's position, for the signal handlers.
extern volatile sig_atomic_t flag_posizione1;
extern volatile sig_atomic_t flag_posizione2;

// Terminal settings saved while echo is off for a password, so that a signal
// handler that ends the process can put them back.
extern struct termios termios_salvato;
extern volatile sig_atomic_t eco_spento;
