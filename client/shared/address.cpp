#include "address.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool risolviIndirizzo(const char* host, struct in_addr* indirizzo, const char** dettaglio) {
    struct addrinfo richiesta {};
    richiesta.ai_family = AF_INET;
    richiesta.ai_socktype = SOCK_STREAM;
    struct addrinfo* risultati = nullptr;
    const int esito = getaddrinfo(host, nullptr, &richiesta, &risultati);
    if (esito != 0 || risultati == nullptr) {
        if (dettaglio != nullptr) *dettaglio = gai_strerror(esito);
        if (risultati != nullptr) freeaddrinfo(risultati);
        return false;
    }
    *indirizzo = reinterpret_cast<struct sockaddr_in*>(risultati->ai_addr)->sin_addr;
    freeaddrinfo(risultati);
    return true;
}

}  // namespace

int apriConnessione(const char* host, std::uint16_t porta, EsitoConnessione& esito, const char** dettaglio) {
    struct sockaddr_in server {};
    server.sin_family = AF_INET;
    if (!risolviIndirizzo(host, &server.sin_addr, dettaglio)) {
        esito = EsitoConnessione::HostSconosciuto;
        return -1;
    }
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) {
        esito = EsitoConnessione::Socket;
        return -1;
    }
    server.sin_port = htons(porta);
    if (connect(sock, reinterpret_cast<struct sockaddr*>(&server), sizeof server) < 0) {
        const int errore = errno;
        close(sock);
        errno = errore;
        esito = EsitoConnessione::Connect;
        return -1;
    }
    esito = EsitoConnessione::Aperta;
    return sock;
}
