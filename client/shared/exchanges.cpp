/*
 * Builds the requests and commands sent to the server and interprets its answers, working on the
 * caller's bytes with no input or output of its own.
 */
#include "exchanges.h"

#include <cstdio>

#include "protocol.h"

int componiRichiesta(char* buffer, std::size_t dimensione, char codice, const char* nick, const char* password) {
    const int lunghezza = snprintf(buffer, dimensione, "%c%s:%s\n", codice, nick, password);
    // A length equal to dimensione already means a cut text, because the terminator took the
    // newline's place.
    if (lunghezza < 0 || static_cast<std::size_t>(lunghezza) >= dimensione) return -1;
    return lunghezza;
}

void componiComando(char comando[3], char tasto, int riga, int colonna) {
    comando[0] = tasto;
    comando[1] = static_cast<char>(riga);
    comando[2] = static_cast<char>(colonna);
}

int tempoDaRisposta(const unsigned char risposta[4]) {
    // The bytes are unsigned, so a high one cannot spread its sign over the others. For example
    // 44, 1, 0, 0 gives 44 + 256 = 300 seconds.
    const unsigned int valore = static_cast<unsigned int>(risposta[0]) | static_cast<unsigned int>(risposta[1]) << 8 |
                                static_cast<unsigned int>(risposta[2]) << 16 |
                                static_cast<unsigned int>(risposta[3]) << 24;
    return static_cast<int>(valore);
}

bool eRispostaBanco(char byte) {
    return byte == protocol::RISPOSTA_SI || byte == protocol::RISPOSTA_NO || byte == protocol::RISPOSTA_GIA_ONLINE;
}

bool eYVaganteDavantiAlLogin(char primo, char secondo) {
    return primo == protocol::RISPOSTA_SI && eRispostaBanco(secondo);
}
