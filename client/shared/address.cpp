/*
 * Translates the result of protocol::collega into the terms the front ends use: the descriptor,
 * the step that failed and errno.
 */
#include "address.h"

#include <netdb.h>

#include <cerrno>

#include "resolver.h"

int apriConnessione(const char* host, std::uint16_t porta, EsitoConnessione& esito, const char** dettaglio) {
    const protocol::Collegamento c = protocol::collega(host, porta);
    switch (c.passo) {
        case protocol::PassoConnessione::Aperta: esito = EsitoConnessione::Aperta; break;
        case protocol::PassoConnessione::Risoluzione:
            esito = EsitoConnessione::HostSconosciuto;
            // Written for a failed lookup and otherwise left as it was, so the caller should
            // initialise it.
            if (dettaglio != nullptr) *dettaglio = gai_strerror(c.errore_risoluzione);
            break;
        case protocol::PassoConnessione::Socket: esito = EsitoConnessione::Socket; break;
        case protocol::PassoConnessione::Connect: esito = EsitoConnessione::Connect; break;
    }
    // Set last, so that no call made above can overwrite it.
    errno = c.errore;
    return c.fd;
}
