// The server's signals: the interrupt that stops the accept loop, and the
// signals that are ignored.
#pragma once

// Interrupt handler of the main thread: tells the accept loop to stop.
void handlerCtrlC(int x);

// Sets the process's dispositions: the interrupt goes to handlerCtrlC, which
// writes one byte to avviso_fd; broken pipes are ignored (failed sends are
// handled where they happen); quit, hang-up, termination, abort and terminal
// stop are ignored, and so is the file-size limit signal (the write then fails).
void installa_segnali(int avviso_fd);
