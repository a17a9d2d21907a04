// Screen and keyboard helpers used by every part of the client.
#pragma once

#include <cstddef>
#include <sys/types.h>

// Writes the zero-terminated text to standard output in one write.
// A failed write is fatal ("Error write\n").
void stampa(const char* messaggio);

// Drops keyboard input up to and including the next newline. Returns at the
// end of standard input too, so it never waits for a line that cannot come.
void cleanBuffer();

// Asks for Enter and waits for it; whatever is typed on that line is dropped.
void pauseT();

// Reports messaggio with the current system error on standard error, puts the
// terminal back as it was and ends the process with status 1.
// In the client's namespace: the server has an error of its own.
namespace client {
[[noreturn]] void error(const char* messaggio);
// The same, with one more line after the system error: what to check.
[[noreturn]] void erroreConsiglio(const char* messaggio, const char* consiglio);
// Reports a wrong command line: messaggio alone, since no system call failed
// and the system error would only read "Success".
[[noreturn]] void erroreUso(const char* messaggio);
}  // namespace client

// Clears the screen by running "clear" through the shell.
void pulisciSchermo();

// Reads one byte from standard input into *tasto. Returns 1 for a byte, 0 at
// the end of standard input and -1 when the read fails.
int leggiTasto(char* tasto);

// Writes the prompt richiesta, then makes one read of at most dimensione bytes
// of standard input into testo; the last
// byte delivered is replaced by the end of the text, so a typed line loses its
// newline. With segreto set and a terminal on standard input, echo is off for
// that one read, from before the prompt is written (the newline is still echoed). Returns the bytes delivered:
// 0 at the end of standard input, -1 when the read fails. When troncato is
// given, it tells whether the typed line went on past the buffer (the read
// filled it and its last byte was no newline): the rest is then still unread.
ssize_t leggiTesto(const char* richiesta, char* testo, std::size_t dimensione, bool segreto, bool* troncato = nullptr);

// Puts back the terminal settings saved while echo was off, if any.
// Async-signal-safe: the signal handlers call it before ending the process.
void ripristinaTerminale();
