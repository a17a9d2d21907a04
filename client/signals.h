// Signal handlers: the client tells the server before it ends, or reports a
// server that has gone away. Every handler ends the process with status 0 and
// calls only async-signal-safe functions.
#pragma once

// Game handlers: leave command, 1 s, abnormal-exit notice, 1 s, exit.
[[noreturn]] void sighandler(int segnale_ricevuto);    // interrupt, quit
[[noreturn]] void sighandler_3(int segnale_ricevuto);  // hang-up, termination, terminal stop, abort
// Menu handlers: abnormal-exit notice, 1 s, exit.
[[noreturn]] void sighandler_1(int segnale_ricevuto);  // interrupt, quit
[[noreturn]] void sighandler_2(int segnale_ricevuto);  // hang-up, termination, abort, terminal stop
// Broken pipe, in both sets: the server has gone away.
[[noreturn]] void sighandler_4(int segnale_ricevuto);

// The menu signal set, installed each time the menu is drawn.
void installaSegnaliMenu();
// The game signal set, installed at every pass of the game loop.
void installaSegnaliGioco();
// The game signal set as the victory banner installs it: abort keeps its disposition.
void installaSegnaliVittoria();
