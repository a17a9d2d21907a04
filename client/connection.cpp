/*
 * Opens the client's connection and wraps the socket reads, so that callers get data or the
 * process ends. A failed read goes through letturaFallita, while a closed or reset connection ends
 * in serverOffline. The reads that wait start again after an interrupting signal; the two poll
 * helpers report only what they saw and leave the reaction to the caller.
 */
#include "connection.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "address.h"
#include "signals.h"
#include "terminal.h"

namespace {

// A failed read: a reset is the server dropping the connection, like its end.
void letturaFallita(const char* messaggio_errore) {
    if (errno == ECONNRESET) serverOffline();
    client::error(messaggio_errore);
}

// The connect's own report, then where it tried and what to look at.
[[noreturn]] void connessioneFallita(const char* host, std::uint16_t porta) {
    char consiglio[512];
    // The host is cut at 200 characters so that the advice after it, with the colour reset and the
    // newline, still fits the 512 bytes.
    snprintf(consiglio, sizeof consiglio,
             "\033[1;33mNessun server raggiungibile su %.200s porta %u: controllare che il server sia avviato su "
             "quella porta e che indirizzo e porta siano giusti (./client indirizzo porta)\n\033[0m",
             host, static_cast<unsigned>(porta));
    client::erroreConsiglio("\033[1;31mERROR : Connect\n\033[0m", consiglio);
}

}  // namespace

int connetti(const char* host, std::uint16_t porta) {
    EsitoConnessione esito = EsitoConnessione::Aperta;
    const char* dettaglio = "";
    const int sock = apriConnessione(host, porta, esito, &dettaglio);
    switch (esito) {
        case EsitoConnessione::Aperta: break;
        case EsitoConnessione::HostSconosciuto: {
            char riga[512];
            snprintf(riga, sizeof riga, "\033[1;31mERROR : Host %.200s sconosciuto (%s)\n\033[0m", host, dettaglio);
            if (write(STDERR_FILENO, riga, strlen(riga)) < 0) {
            }
            exit(1);
        }
        case EsitoConnessione::Socket: client::error("\033[1;31mERROR : Socket\n\033[0m");
        case EsitoConnessione::Connect: connessioneFallita(host, porta);
    }
    return sock;
}

std::size_t leggiMessaggio(int sock, void* buffer, std::size_t massimo, const char* messaggio_errore) {
    ssize_t letti = 0;
    do {
        letti = read(sock, buffer, massimo);
    } while (letti < 0 && errno == EINTR);
    if (letti < 0) letturaFallita(messaggio_errore);
    if (letti == 0) serverOffline();
    return static_cast<std::size_t>(letti);
}

// With gia = 1 and n = 3 the first read asks for 2 bytes at offset 1. Each read adds at least 1,
// so the loop ends; gia already equal to n reads nothing.
void completaMessaggio(int sock, void* buffer, std::size_t gia, std::size_t n, const char* messaggio_errore) {
    char* byte = static_cast<char*>(buffer);
    while (gia < n) gia += leggiMessaggio(sock, byte + gia, n - gia, messaggio_errore);
}

char sbirciaByte(int sock, const char* messaggio_errore) {
    char byte = 0;
    ssize_t letti = 0;
    do {
        // MSG_PEEK leaves the byte queued, so the next read gets it again.
        letti = recv(sock, &byte, 1, MSG_PEEK);
    } while (letti < 0 && errno == EINTR);
    if (letti < 0) letturaFallita(messaggio_errore);
    if (letti == 0) serverOffline();
    return byte;
}

bool arrivaEntro(int sock, int ms) {
    struct pollfd attesa {
        sock, POLLIN, 0
    };
    // An interrupted poll returns -1 and counts as no arrival.
    return poll(&attesa, 1, ms) == 1;
}

bool scartaInAttesa(int sock, char cercato) {
    bool trovato = false;
    struct pollfd attesa {
        sock, POLLIN, 0
    };
    // A zero timeout makes poll return at once, so an empty queue ends the loop.
    while (poll(&attesa, 1, 0) == 1 && (attesa.revents & POLLIN)) {
        char byte = 0;
        // On end of stream recv returns 0; the loop stops here and the next read reports the
        // closed connection.
        if (recv(sock, &byte, 1, MSG_DONTWAIT) != 1) break;
        if (byte == cercato) trovato = true;
    }
    return trovato;
}

void serverOffline() {
    // The same report and status as a send that finds the connection broken.
    sighandler_4(SIGPIPE);
}
