#include "game_loop.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "connection.h"
#include "esito_partita.h"
#include "front_desk.h"
#include "globals.h"
#include "protocol.h"
#include "signals.h"
#include "terminal.h"

namespace {

struct Posizione {
    int i = 0;
    int j = 0;
};

// The server could not be understood: nothing sensible can follow.
[[noreturn]] void rispostaIncomprensibile() { client::error("Impossibile comunicare con il server\n"); }

// The spawn message: [row, column, cell code], stored on the fogged map.
Posizione leggiSpawn(int sock, MappaLocale& mappa) {
    char coordinate[protocol::LUNG_POSIZIONE] = {};
    const size_t letti = leggiMessaggio(sock, coordinate, sizeof coordinate, "errore read\n");
    completaMessaggio(sock, coordinate, letti, sizeof coordinate, "errore read\n");
    Posizione p;
    if (!applicaSpawn(mappa, p.i, p.j, coordinate)) rispostaIncomprensibile();
    return p;
}

void inviaComando(int sock, const char* comando, int n) {
    if (!send_socket(sock, comando, n)) client::error("Errore write\n");
}

// The key of this pass. At the end of standard input the server is told that
// the player goes away before the read is reported as failed.
char leggiTastoGioco() {
    char tasto = 0;
    const int esito = leggiTasto(&tasto);
    if (esito == 0) congedaDalGioco();
    if (esito != 1) client::error("error read\n");
    return tasto;
}

void mostraIndizio(int sock) {
    char messaggio[256] = {};
    leggiMessaggio(sock, messaggio, protocol::LUNG_INDIZIO, "Error Read\n");
    stampa("\033[1;32mtrovato un messaggio !!!\n\033[0m");
    stampa(messaggio);
    stampa("premere invio per continuare...\n");
    cleanBuffer();
}

// How long the feed's connection may take, and then its outcome after the banner.
constexpr std::chrono::milliseconds ATTESA_FEED{2000};

void stampaEsito(const std::optional<protocol::EsitoFeed>& esito, bool vinto) {
    if (!esito) return;
    stampa(("\033[1;33m" + rigaEsito(*esito, vinto) + "\033[0m").c_str());
}

// Under the banner, one line from the server's feed: why this player won.
void vittoria(int sock) {
    OsservaEsito feed(sock, ATTESA_FEED);
    stampaVittoria();
    stampaEsito(feed.attendi(std::chrono::steady_clock::now() + ATTESA_FEED), true);
    sleep(1);
    ingame = 0;
    giocato = 1;
}

// Under the notice, one line from the server's feed: who won and why. After
// a time-out the winner is known only once the top scorer moves, so the line
// may come later than the notice's 4 seconds, and at the latest with the
// next-match signal.
void partitaFinita(int sock) {
    pulisciSchermo();
    stampa("\033[1;31mIl tesoro è già stato Trovato\n\033[0m");
    const auto fine = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    OsservaEsito feed(sock, ATTESA_FEED);
    stampaEsito(feed.attendiFinoAlSegnale(sock, fine), false);
    std::this_thread::sleep_until(fine);
    ingame = 0;
    giocato = 1;
}

// A move key: the command, its answer, the local map. Returns the first byte of the answer.
char mossa(int sock, char tasto, MappaLocale& mappa, Posizione& p) {
    char comando[protocol::LUNG_COMANDO];
    componiComando(comando, tasto, p.i, p.j);
    inviaComando(sock, comando, sizeof comando);
    char coordinate[protocol::LUNG_POSIZIONE] = {};
    const char* errore = "\033[1;31mError Read\n\033[0m";
    const size_t letti = leggiMessaggio(sock, coordinate, sizeof coordinate, errore);
    if (coordinate[0] == protocol::VITTORIA) {
        vittoria(sock);
    } else if (coordinate[0] == protocol::PARTITA_FINITA) {
        partitaFinita(sock);
    } else {
        // A reply cut short is completed, never read from bytes that did not arrive.
        completaMessaggio(sock, coordinate, letti, sizeof coordinate, errore);
        applicaRisposta(mappa, p.i, p.j, tasto, coordinate);
        // The clue text follows every "+", also one whose position had to be dropped.
        if (coordinate[2] == protocol::CELLA_INDIZIO_LEGGIBILE) mostraIndizio(sock);
    }
    return coordinate[0];
}

void esciDalGioco(int sock, const Posizione& p) {
    stampa("\033[1;33mStai per uscire dal gioco e tornare al menu iniziale\n\033[0m");
    char comando[protocol::LUNG_COMANDO];
    componiComando(comando, protocol::ESCI_DAL_GIOCO, p.i, p.j);
    inviaComando(sock, comando, sizeof comando);
    // If the match was already over, the server answers this with a next-match signal.
    prevediYVagante();
    sleep(1);
    ingame = 0;
    giocato = 0;
}

void infoUtenti(int sock) {
    pulisciSchermo();
    // One byte more than the longest read, so that the text is always terminated.
    char lista[protocol::LUNG_INFO_UTENTI + 1] = {};
    const char richiesta = protocol::INFO_UTENTI;
    inviaComando(sock, &richiesta, 1);
    leggiMessaggio(sock, lista, protocol::LUNG_INFO_UTENTI, "error read\n");
    stampa(lista);
    pauseT();
}

void tempoPartita(int sock) {
    pulisciSchermo();
    unsigned char risposta[protocol::LUNG_TEMPO] = {};
    const char richiesta = protocol::TEMPO;
    inviaComando(sock, &richiesta, 1);
    const size_t letti = leggiMessaggio(sock, risposta, sizeof risposta, "error read\n");
    completaMessaggio(sock, risposta, letti, sizeof risposta, "error read\n");
    const int tempo = tempoDaRisposta(risposta);
    const int tempoRimanente = protocol::DURATA_PARTITA - tempo;
    char tempo_loc[256];
    snprintf(tempo_loc, sizeof tempo_loc,
             "\033[1;32mTempo Trascorso :%d(sec)\033[0m\033[1;31m\n\nTempo Rimanente :%d(sec)\n\033[0m", tempo,
             tempoRimanente);
    stampa(tempo_loc);
    pauseT();
}

void tastoNonValido() {
    stampa("\033[1;31mInserimento Non Valido\n\033[0m");
    cleanBuffer();
}

// Acts on one key; returns the first byte of a move's answer, 0 otherwise.
char eseguiTasto(int sock, char tasto, MappaLocale& mappa, Posizione& p) {
    switch (tasto) {
        case protocol::SU:
        case protocol::SINISTRA:
        case protocol::GIU:
        case protocol::DESTRA: return mossa(sock, tasto, mappa, p);
        case protocol::ESCI_DAL_GIOCO: esciDalGioco(sock, p); return 0;
        case protocol::INFO_UTENTI: infoUtenti(sock); return 0;
        case protocol::TEMPO: tempoPartita(sock); return 0;
        default: tastoNonValido(); return 0;
    }
}

// Single bytes until the next-match signal; others are dropped.
void attendiProssimaPartita(int sock) {
    char y = 0;
    while (y != protocol::PROSSIMA_PARTITA) leggiMessaggio(sock, &y, 1, "error read\n");
}

}  // namespace

void gioco(int sock) {
    MappaLocale mappa;
    nebbia(mappa);
    Posizione p = leggiSpawn(sock, mappa);
    char ultima = 0;
    while (ingame) {
        pulisciSchermo();
        stampaMappa(mappa, p.i, p.j);
        installaSegnaliGioco();
        flag_posizione1 = p.i;
        flag_posizione2 = p.j;
        const char tasto = leggiTastoGioco();
        cleanBuffer();
        ultima = eseguiTasto(sock, tasto, mappa, p);
    }
    if (ultima == protocol::VITTORIA || ultima == protocol::PARTITA_FINITA) attendiProssimaPartita(sock);
    sleep(2);
    pauseT();
}
