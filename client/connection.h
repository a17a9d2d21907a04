// The client's side of the connection: connecting, the front-desk requests
// and replies, and the reads every exchange uses.
#pragma once

#include <cstddef>

// Resolves host (a name or a dotted IPv4 address) and connects to port.
// Every failure ends the process with status 1 and a one-line report.
int connetti(const char* host, const char* porta);

// The port argument: read as a decimal integer (text that is not a number
// reads as 0), of which the low 16 bits are used.
unsigned short portaDaTesto(const char* porta);

// Formats "<codice><nick>:<password>\n" and writes it to sock in one write.
// A failed write is fatal ("Errore WRITE\n").
void inviaRichiesta(int sock, char codice, const char* nick, const char* password);

// Writes the exit request "c" in one write; a failed write is fatal ("error write\n").
void inviaUscita(int sock);

// Reads the front-desk reply to a registration or a login request. A next-match
// signal left over from a match that was left after it had ended is told apart
// from the reply and dropped.
char rispostaRegistrazione(int sock);
char rispostaLogin(int sock);

// After the leave key: the server may still send one next-match signal "y".
void attendiYVagante();

// One read of at most massimo bytes into buffer. A failed read is fatal with
// messaggio_errore; a read that gets no byte because the server has closed the
// connection reports it and ends the client. Returns the bytes read (at least 1).
std::size_t leggiMessaggio(int sock, void* buffer, std::size_t massimo, const char* messaggio_errore);

// Reads until buffer holds n bytes, of which gia are already there.
void completaMessaggio(int sock, void* buffer, std::size_t gia, std::size_t n, const char* messaggio_errore);

// "Il server è andato OFFLINE" and exit status 0.
[[noreturn]] void serverOffline();

// End of standard input: tells the server goodbye (the leave command first when
// a match is being played, then the exit request) and ends with status 0.
[[noreturn]] void chiudiPerFineInput();

// Tells the server that a match is being left and the client goes away, as the
// end of standard input inside the game does, without ending the process.
void congedaDalGioco();
