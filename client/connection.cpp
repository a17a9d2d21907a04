#include "connection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "globals.h"
#include "protocol.h"
#include "signals.h"
#include "terminal.h"

namespace {

// Set after the leave key; cleared once a front-desk reply has been read,
// since the server answers a request only after any such signal.
bool y_vagante = false;

// How long a registration reply "y" waits for a second byte, which shows that
// the first one was the leftover next-match signal.
constexpr int ATTESA_SECONDA_RISPOSTA_MS = 2000;

bool risolviIndirizzo(const char* host, struct in_addr* indirizzo) {
    struct addrinfo richiesta {};
    richiesta.ai_family = AF_INET;
    richiesta.ai_socktype = SOCK_STREAM;
    struct addrinfo* risultati = nullptr;
    const int esito = getaddrinfo(host, nullptr, &richiesta, &risultati);
    if (esito != 0 || risultati == nullptr) {
        char riga[512];
        snprintf(riga, sizeof riga, "\033[1;31mERROR : Host %.200s sconosciuto (%s)\n\033[0m", host,
                 gai_strerror(esito));
        if (write(STDERR_FILENO, riga, strlen(riga)) < 0) {}
        return false;
    }
    *indirizzo = reinterpret_cast<struct sockaddr_in*>(risultati->ai_addr)->sin_addr;
    freeaddrinfo(risultati);
    return true;
}

// Drops every byte already waiting on sock, without waiting for more.
// Returns true when a next-match signal was among them.
bool scartaInAttesa(int sock) {
    bool trovato = false;
    struct pollfd attesa {sock, POLLIN, 0};
    while (poll(&attesa, 1, 0) == 1 && (attesa.revents & POLLIN)) {
        char byte = 0;
        if (recv(sock, &byte, 1, MSG_DONTWAIT) != 1) break;
        if (byte == protocol::PROSSIMA_PARTITA) trovato = true;
    }
    return trovato;
}

// True when a byte arrives on sock within ms milliseconds.
bool arrivaEntro(int sock, int ms) {
    struct pollfd attesa {sock, POLLIN, 0};
    return poll(&attesa, 1, ms) == 1;
}

// Looks at the next byte on sock without taking it (waits for it).
char sbirciaByte(int sock) {
    char byte = 0;
    const ssize_t letti = recv(sock, &byte, 1, MSG_PEEK);
    if (letti < 0 && errno != ECONNRESET) error("Error Read\n");
    if (letti <= 0) serverOffline();
    return byte;
}

char leggiByteRisposta(int sock) {
    char risposta = 0;
    leggiMessaggio(sock, &risposta, protocol::LUNG_RISPOSTA, "Error Read\n");
    return risposta;
}

bool eRispostaBanco(char byte) {
    return byte == protocol::RISPOSTA_SI || byte == protocol::RISPOSTA_NO ||
           byte == protocol::RISPOSTA_GIA_ONLINE;
}

void scriviTutto(int sock, const void* dati, size_t n) {
    // Plain write: a broken connection raises SIGPIPE and its handler ends the client.
    if (write(sock, dati, n) < 0) {}
}

}  // namespace

unsigned short portaDaTesto(const char* porta) {
    const long long valore = strtoll(porta, nullptr, 10);
    return static_cast<unsigned short>(static_cast<unsigned long long>(valore) & 0xFFFFu);
}

int connetti(const char* host, const char* porta) {
    struct sockaddr_in server {};
    server.sin_family = AF_INET;
    if (!risolviIndirizzo(host, &server.sin_addr)) exit(1);
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) error("\033[1;31mERROR : Socket\n\033[0m");
    server.sin_port = htons(portaDaTesto(porta));
    if (connect(sock, reinterpret_cast<struct sockaddr*>(&server), sizeof server) < 0) {
        error("\033[1;31mERROR : Connect\n\033[0m");
    }
    return sock;
}

void inviaRichiesta(int sock, char codice, const char* nick, const char* password) {
    char Login[protocol::LUNG_RICHIESTA];
    const int lunghezza = snprintf(Login, sizeof Login, "%c%s:%s\n", codice, nick, password);
    if (lunghezza < 0 || static_cast<size_t>(lunghezza) >= sizeof Login) error("Errore WRITE\n");
    if (scartaInAttesa(sock)) y_vagante = false;
    if (write(sock, Login, static_cast<size_t>(lunghezza)) < 0) error("Errore WRITE\n");
}

void inviaUscita(int sock) {
    const char uscita = protocol::USCITA;
    if (write(sock, &uscita, 1) < 0) error("error write\n");
}

void attendiYVagante() { y_vagante = true; }

char rispostaRegistrazione(int sock) {
    char risposta = leggiByteRisposta(sock);
    if (y_vagante && risposta == protocol::RISPOSTA_SI &&
        arrivaEntro(sock, ATTESA_SECONDA_RISPOSTA_MS)) {
        risposta = leggiByteRisposta(sock);
    }
    y_vagante = false;
    return risposta;
}

char rispostaLogin(int sock) {
    char risposta = leggiByteRisposta(sock);
    // After a real "y" the spawn follows, whose first byte is a row (0 to 18),
    // never a reply letter: a letter shows that the first "y" was the leftover.
    if (y_vagante && risposta == protocol::RISPOSTA_SI && eRispostaBanco(sbirciaByte(sock))) {
        risposta = leggiByteRisposta(sock);
    }
    y_vagante = false;
    return risposta;
}

std::size_t leggiMessaggio(int sock, void* buffer, std::size_t massimo, const char* messaggio_errore) {
    ssize_t letti = 0;
    do {
        letti = read(sock, buffer, massimo);
    } while (letti < 0 && errno == EINTR);
    // A reset is the server dropping the connection, like its end.
    if (letti < 0 && errno != ECONNRESET) error(messaggio_errore);
    if (letti <= 0) serverOffline();
    return static_cast<std::size_t>(letti);
}

void completaMessaggio(int sock, void* buffer, std::size_t gia, std::size_t n, const char* messaggio_errore) {
    char* byte = static_cast<char*>(buffer);
    while (gia < n) gia += leggiMessaggio(sock, byte + gia, n - gia, messaggio_errore);
}

void serverOffline() {
    // The same report and status as a send that finds the connection broken.
    sighandler_4(SIGPIPE);
}

void congedaDalGioco() {
    const int sock = connessione_flag;
    if (ingame) {
        const char uscita[3] = {protocol::ESCI_DAL_GIOCO, static_cast<char>(flag_posizione1),
                                static_cast<char>(flag_posizione2)};
        scriviTutto(sock, uscita, sizeof uscita);
        ingame = 0;
    }
    const char fine = protocol::USCITA;
    scriviTutto(sock, &fine, 1);
    giocato = 0;
}

void chiudiPerFineInput() {
    stampa("\n\033[1;33mChiusura Del Client In Corso\n\033[0m");
    congedaDalGioco();
    close(connessione_flag);
    ripristinaTerminale();
    exit(0);
}
