// The classic client's names for the lock-step exchanges that both front
// ends make: the front-desk requests, the game commands, and the decoding of
// the answers. Their bytes are protocol/messaggi.h's; these only keep the
// names the client's code uses.
#pragma once

#include <cstddef>

// Formats "<codice><nick>:<password>\n" into buffer. Returns its length, or
// -1 when it does not fit in dimensione bytes (nothing is then to be sent).
int componiRichiesta(char* buffer, std::size_t dimensione, char codice, const char* nick, const char* password);

// A 3-byte game command [tasto, riga, colonna] (move or leave).
void componiComando(char comando[3], char tasto, int riga, int colonna);

// Seconds in a time reply: a signed 32-bit little-endian integer.
int tempoDaRisposta(const unsigned char risposta[4]);

// Is byte one of the front-desk replies "y", "n", "g"?
bool eRispostaBanco(char byte);

// After a leave command the server may still send one next-match signal "y",
// which then stands before the reply to the next front-desk request. Given
// the first byte read and the byte after it, tells whether the first one was
// that leftover: after a real login "y" the spawn follows, whose first byte
// is a row (0 to 18), never a reply letter.
bool eYVaganteDavantiAlLogin(char primo, char secondo);
