// The signals that end the client (interrupt, quit, termination, hang-up,
// suspend) are turned into a byte on a pipe that the main loop waits on, so
// the way out runs in the main flow: terminal restored, server told.
#pragma once

namespace tesoro {

// Installs the handlers and makes the pipe; SIGPIPE is ignored. Call before
// ncurses starts, so that it keeps these handlers.
bool installaSegnali();
// The descriptor the main loop polls.
int pipeSegnali();
// The signal that arrived (0 for none); drains the pipe.
int segnaleArrivato();
// Has a hang-up come (whatever came after it)?
bool riagganciato();

}  // namespace tesoro
