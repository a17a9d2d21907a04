#include "account.h"

#include <unistd.h>

#include <cstring>

#include "front_desk.h"
#include "game_loop.h"
#include "globals.h"
#include "protocol.h"
#include "terminal.h"

namespace {

// One prompt: at the end of standard input the client ends. Returns false
// when the typed line did not fit the 255 characters of the text; the rest of
// that line is then dropped, so that it is not taken as the next text.
bool leggiCampo(const char* richiesta, char* testo, bool segreto) {
    bool troncato = false;
    const ssize_t letti = leggiTesto(richiesta, testo, 256, segreto, &troncato);
    if (letti < 0) client::error("Errore write\n");
    if (letti == 0) chiudiPerFineInput();
    if (troncato) cleanBuffer();
    return !troncato;
}

void mostraEdAttendi(const char* testo) {
    stampa(testo);
    pauseT();
    pulisciSchermo();
}

// Asks for the nickname and the password. A nickname holding ":" (the server
// would split the request there, taking the rest for the password) or a text
// too long for its 255 characters is refused here, before anything is sent;
// the user is told why and the menu comes back. Returns whether to send.
bool chiediCredenziali(const char* titolo, client::Credenziali& credenziali) {
    stampa(titolo);
    if (!leggiCampo("Nickname : ", credenziali.Nickname, false)) {
        mostraEdAttendi(
            "\033[1;31mIl Nickname è troppo lungo (massimo 255 byte), verrai indirizzato alla schermata iniziale\n\033[0m");
        return false;
    }
    if (strchr(credenziali.Nickname, ':') != nullptr) {
        mostraEdAttendi(
            "\033[1;31mIl Nickname non può contenere \":\", verrai indirizzato alla schermata iniziale\n\033[0m");
        return false;
    }
    if (!leggiCampo("\nPassword : ", credenziali.Password, true)) {
        mostraEdAttendi(
            "\033[1;31mLa Password è troppo lunga (massimo 255 byte), verrai indirizzato alla schermata iniziale\n\033[0m");
        return false;
    }
    return true;
}

// A login refused with "n" or "g"; false for any other byte.
bool mostraRifiuto(char risposta) {
    if (risposta == protocol::RISPOSTA_NO) {
        mostraEdAttendi("\033[1;31mLogin fallito utente non registrato\n\033[0m");
        return true;
    }
    if (risposta == protocol::RISPOSTA_GIA_ONLINE) {
        mostraEdAttendi("\033[1;31mLogin fallito utente già Online\n\033[0m");
        return true;
    }
    return false;
}

void entraInGioco(int sock) {
    ingame = 1;
    gioco(sock);
}

}  // namespace

void menu() {
    pulisciSchermo();
    stampa("\033[1;32mPROGETTO KESTRO ANNO 2015/2016\n\033[0m");
    stampa("Caccia al tesoro multigiocatore nel terminale\n\n");
    stampa("************************\n");
    stampa("*   A) New Account     *\n");
    stampa("*   B) Login           *\n");
    stampa("*   C) Exit            *\n");
    stampa("************************\n");
}

char leggiScelta() {
    char scelta = 0;
    const int esito = leggiTasto(&scelta);
    if (esito < 0) client::error("error write\n");
    if (esito == 0) chiudiPerFineInput();
    return scelta;
}

void nuovoAccount(int sock, client::Credenziali& credenziali) {
    cleanBuffer();
    if (!chiediCredenziali("\033[1;34mInserire Nickname e Password\n\033[0m", credenziali)) return;
    inviaRichiesta(sock, protocol::REGISTRAZIONE, credenziali.Nickname, credenziali.Password);
    const char risposta = rispostaRegistrazione(sock);
    if (risposta == protocol::RISPOSTA_SI) {
        mostraEdAttendi(
            "\033[1;32mRegistrazione avvenuta con Successo, verrai indirizzato alla schermata iniziale\n\033[0m");
    } else if (risposta == protocol::RISPOSTA_NO) {
        mostraEdAttendi("\033[1;31mIl Nickname è gia stato usato, verrai indirizzato alla schermata iniziale\n\033[0m");
    } else {
        client::error("Impossibile comunicare con il server\n");
    }
}

void login(int sock, client::Credenziali& credenziali) {
    cleanBuffer();
    if (!chiediCredenziali("\033[1;34mInserire Nickname e Password Per Il Login\n\033[0m", credenziali)) return;
    inviaRichiesta(sock, protocol::LOGIN, credenziali.Nickname, credenziali.Password);
    const char risposta = rispostaLogin(sock);
    stampa("Ho ricevuto la risposta dal server\n");
    if (risposta == protocol::RISPOSTA_SI) {
        pulisciSchermo();
        stampa("\033[1;32mAdesso puoi iniziare a giocare!\n\033[0m");
        entraInGioco(sock);
    } else if (!mostraRifiuto(risposta)) {
        stampa("Impossibile comunicare con il server\n");
    }
}

void chiusura(int sock) {
    stampa("\033[1;33mChiusura Del Client In Corso\n\033[0m");
    sleep(1);
    inviaUscita(sock);
}

void sceltaNonValida() {
    pulisciSchermo();
    cleanBuffer();
    stampa("\033[1;31mError input riprova\n\033[0m");
}

void loginAutomatico(int sock, const client::Credenziali& credenziali) {
    sleep(1);
    inviaRichiesta(sock, protocol::LOGIN, credenziali.Nickname, credenziali.Password);
    const char risposta = rispostaLogin(sock);
    if (risposta == protocol::RISPOSTA_SI) {
        entraInGioco(sock);
        return;
    }
    // No spawn will come: back to the menu with the reason.
    giocato = 0;
    if (!mostraRifiuto(risposta)) mostraEdAttendi("Impossibile comunicare con il server\n");
}
