/*
 * Opens a TCP connection from a host and port: collega resolves them into a list of addresses, and
 * collega_elenco tries these in order until one connects. Both report the outcome in a
 * Collegamento. On success the caller owns its fd; sockets that fail are closed along the way.
 */
#include "resolver.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace protocol {

Collegamento collega_elenco(const addrinfo* elenco, const Preparazione& prepara) {
    Collegamento esito;
    esito.passo = PassoConnessione::Socket;
    // This stands as the result when the list is empty and the loop never runs.
    esito.errore = EADDRNOTAVAIL;
    bool tentato_connect = false;
    for (const addrinfo* a = elenco; a != nullptr; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            // A family this host lacks says less than a refused connect elsewhere.
            if (!tentato_connect) esito.errore = errno;
            continue;
        }
        // When prepara returns false, connect is skipped, yet the failure is still recorded as
        // Connect, with the errno prepara left.
        if ((!prepara || prepara(fd, a->ai_family)) && connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            esito.fd = fd;
            esito.passo = PassoConnessione::Aperta;
            esito.errore = 0;
            return esito;
        }
        // Saved before close, which may change errno.
        esito.errore = errno;
        esito.passo = PassoConnessione::Connect;
        tentato_connect = true;
        close(fd);
    }
    errno = esito.errore;
    return esito;
}

Collegamento collega(const char* host, std::uint16_t porta, const Preparazione& prepara) {
    addrinfo richiesta{};
    richiesta.ai_family = AF_UNSPEC;
    richiesta.ai_socktype = SOCK_STREAM;
    richiesta.ai_flags = AI_NUMERICSERV;
    char servizio[8];
    // The largest port, 65535, takes five digits and a terminator, so it fits.
    snprintf(servizio, sizeof servizio, "%u", static_cast<unsigned>(porta));
    addrinfo* elenco = nullptr;
    const int codice = getaddrinfo(host, servizio, &richiesta, &elenco);
    if (codice != 0 || elenco == nullptr) {
        if (elenco != nullptr) freeaddrinfo(elenco);
        Collegamento esito;
        esito.passo = PassoConnessione::Risoluzione;
        // An empty list with code 0 becomes EAI_NONAME, so errore_risoluzione is nonzero on this
        // path.
        esito.errore_risoluzione = codice != 0 ? codice : EAI_NONAME;
        esito.errore = EHOSTUNREACH;
        errno = esito.errore;
        return esito;
    }
    // Frees the list on return, once collega_elenco has finished reading it.
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> tieni(elenco, &freeaddrinfo);
    return collega_elenco(elenco, prepara);
}

}  // namespace protocol
