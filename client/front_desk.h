// The front-desk exchanges of the client: registration and login requests,
// their one-byte replies, the exit request, and the goodbye at the end of
// standard input.
#pragma once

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
// Marks that the replies to the next front-desk request must tell that stray
// "y" apart from the reply (the request itself first drops any byte waiting).
void prevediYVagante();

// Tells the server that the player goes away: the leave command when a match
// is being played, then the exit request. Does not end the process.
void congedaDalGioco();

// End of standard input: says so, tells the server goodbye and ends with status 0.
[[noreturn]] void chiudiPerFineInput();
