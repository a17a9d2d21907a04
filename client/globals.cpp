/*
 * Defines the client's shared state; connessione_flag holds -1 until main stores the socket's
 * descriptor there.
 */
#include "globals.h"

volatile sig_atomic_t giocato = 0;
volatile sig_atomic_t ingame = 0;
volatile sig_atomic_t connessione_flag = -1;
volatile sig_atomic_t flag_posizione1 = 0;
volatile sig_atomic_t flag_posizione2 = 0;

struct termios termios_salvato {};
volatile sig_atomic_t eco_spento = 0;
