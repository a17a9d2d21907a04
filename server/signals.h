// The server's signals and the clean-up of a connection that has gone.
#pragma once

#include "connection.h"

// Takes the player of a connection that has gone out of the game: every
// record the connection added leaves the player list, its "O" leaves the map
// if it is still inside the game loop, and the handler no longer counts
// among those inside a game loop. Takes mymutex itself.
void handlerpipe(Connessione& c);

// Interrupt handler of the main thread: tells the accept loop to stop.
void handlerCtrlC(int x);

// Sets the process's dispositions: the interrupt goes to handlerCtrlC, which
// writes one byte to avviso_fd; broken pipes are ignored (failed sends are
// handled where they happen); quit, hang-up, termination, abort and terminal
// stop are ignored, and so is the file-size limit signal (the write then fails).
void installa_segnali(int avviso_fd);
