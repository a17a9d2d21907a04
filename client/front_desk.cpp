#include "front_desk.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "connection.h"
#include "exchanges.h"
#include "globals.h"
#include "protocol.h"
#include "terminal.h"

namespace {

// Set after the leave key; cleared once a front-desk reply has been read,
// since the server reads the next request only after any such signal.
bool y_vagante = false;

// How long a registration reply "y" waits for a second byte, which shows that
// the first one was the leftover next-match signal.
constexpr int ATTESA_SECONDA_RISPOSTA_MS = 2000;

constexpr const char* ERRORE_RISPOSTA = "Error Read\n";

char leggiByteRisposta(int sock) {
    char risposta = 0;
    leggiMessaggio(sock, &risposta, protocol::LUNG_RISPOSTA, ERRORE_RISPOSTA);
    return risposta;
}

void scriviSenzaEsito(int sock, const void* dati, size_t n) {
    // Plain write: a broken connection raises SIGPIPE and its handler ends the client.
    if (write(sock, dati, n) < 0) {
    }
}

}  // namespace

void inviaRichiesta(int sock, char codice, const char* nick, const char* password) {
    char Login[protocol::LUNG_RICHIESTA];
    const int lunghezza = componiRichiesta(Login, sizeof Login, codice, nick, password);
    if (lunghezza < 0) client::error("Errore WRITE\n");
    if (scartaInAttesa(sock, protocol::PROSSIMA_PARTITA)) y_vagante = false;
    if (write(sock, Login, static_cast<size_t>(lunghezza)) < 0) client::error("Errore WRITE\n");
}

void inviaUscita(int sock) {
    const char uscita = protocol::USCITA;
    if (write(sock, &uscita, 1) < 0) client::error("error write\n");
}

void prevediYVagante() { y_vagante = true; }

char rispostaRegistrazione(int sock) {
    char risposta = leggiByteRisposta(sock);
    if (y_vagante && risposta == protocol::RISPOSTA_SI && arrivaEntro(sock, ATTESA_SECONDA_RISPOSTA_MS)) {
        risposta = leggiByteRisposta(sock);
    }
    y_vagante = false;
    return risposta;
}

char rispostaLogin(int sock) {
    char risposta = leggiByteRisposta(sock);
    // After a real "y" the spawn follows, whose first byte is a row (0 to 18),
    // never a reply letter: a letter shows that the first "y" was the leftover.
    if (y_vagante && risposta == protocol::RISPOSTA_SI &&
        eYVaganteDavantiAlLogin(risposta, sbirciaByte(sock, ERRORE_RISPOSTA))) {
        risposta = leggiByteRisposta(sock);
    }
    y_vagante = false;
    return risposta;
}

void congedaDalGioco() {
    const int sock = connessione_flag;
    if (ingame) {
        char uscita[protocol::LUNG_COMANDO];
        componiComando(uscita, protocol::ESCI_DAL_GIOCO, flag_posizione1, flag_posizione2);
        scriviSenzaEsito(sock, uscita, sizeof uscita);
        ingame = 0;
    }
    const char fine = protocol::USCITA;
    scriviSenzaEsito(sock, &fine, 1);
    giocato = 0;
}

void chiudiPerFineInput() {
    stampa("\n\033[1;33mChiusura Del Client In Corso\n\033[0m");
    congedaDalGioco();
    close(connessione_flag);
    ripristinaTerminale();
    exit(0);
}
