/*
 * Passes the client's calls straight to the protocol functions, which settle the bytes; the only
 * work done here is copying between its fixed arrays and theirs.
 */
#include "exchanges.h"

#include "messaggi.h"

// The classic client's names for the messages of messaggi.h.

int componiRichiesta(char* buffer, std::size_t dimensione, char codice, const char* nick, const char* password) {
    return protocol::scrivi_richiesta_sportello(buffer, dimensione, codice, nick, password);
}

void componiComando(char comando[3], char tasto, int riga, int colonna) {
    const auto byte = protocol::comando(tasto, riga, colonna);
    // The bound is the protocol's own size, so it must not exceed the three bytes of comando.
    for (std::size_t k = 0; k < byte.size(); ++k) comando[k] = byte[k];
}

int tempoDaRisposta(const unsigned char risposta[4]) {
    char byte[protocol::LUNG_TEMPO];
    for (std::size_t k = 0; k < sizeof byte; ++k) byte[k] = static_cast<char>(risposta[k]);
    return protocol::decodifica_tempo(byte);
}

bool eRispostaBanco(char byte) { return protocol::e_risposta_sportello(byte); }

bool eYVaganteDavantiAlLogin(char primo, char secondo) { return protocol::e_y_vagante(primo, secondo); }
