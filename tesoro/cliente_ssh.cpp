/*
 * Turns the four-field text of an environment variable into a PROXY header and sends it on a
 * freshly opened socket. The text is split at its spaces, each address and port pair is parsed
 * into a sockaddr_storage, and the destination is brought to the client's family before the header
 * is built. The result is kept in function statics, so later connections reuse the same bytes. An
 * empty header stands for both an unset and a malformed variable; the ok flag tells them apart.
 */
#include "cliente_ssh.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "channel.h"
#include "port.h"
#include "proxy.h"

namespace tesoro {

namespace {

// An address and a port of the variable, into s.
bool leggiIndirizzo(std::string_view indirizzo, std::string_view porta, sockaddr_storage& s) {
    char testo[INET6_ADDRSTRLEN];
    char numero[8];
    // The strict comparisons leave room for the terminator that inet_pton and the port parser
    // need, since a string_view has none.
    if (indirizzo.empty() || indirizzo.size() >= sizeof testo || porta.size() >= sizeof numero) return false;
    std::memcpy(testo, indirizzo.data(), indirizzo.size());
    testo[indirizzo.size()] = '\0';
    std::memcpy(numero, porta.data(), porta.size());
    numero[porta.size()] = '\0';
    std::uint16_t p = 0;
    // A leading zero is refused, so "0" and "022" both fail.
    if (!protocol::parse_port(numero, p) || numero[0] == '0') return false;
    s = {};
    sockaddr_in a{};
    if (inet_pton(AF_INET, testo, &a.sin_addr) == 1) {
        a.sin_family = AF_INET;
        a.sin_port = htons(p);
        std::memcpy(&s, &a, sizeof a);
        return true;
    }
    sockaddr_in6 b{};
    if (inet_pton(AF_INET6, testo, &b.sin6_addr) != 1) return false;
    b.sin6_family = AF_INET6;
    b.sin6_port = htons(p);
    std::memcpy(&s, &b, sizeof b);
    return true;
}

// The destination in the client's family: the SSH server's address when it
// has that family, else the unspecified address with the server's port.
sockaddr_storage stessaFamiglia(const sockaddr_storage& cliente, const sockaddr_storage& server) {
    // One header describes both ends in a single family: an IPv4 client with an IPv6 server on
    // port 22 gets the unspecified IPv4 address and port 22.
    if (cliente.ss_family == server.ss_family) return server;
    sockaddr_storage d{};
    uint16_t porta = 0;
    if (server.ss_family == AF_INET) {
        sockaddr_in a{};
        std::memcpy(&a, &server, sizeof a);
        // Already in network byte order, so it is copied on without htons.
        porta = a.sin_port;
    } else {
        sockaddr_in6 b{};
        std::memcpy(&b, &server, sizeof b);
        porta = b.sin6_port;
    }
    if (cliente.ss_family == AF_INET) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = porta;
        std::memcpy(&d, &a, sizeof a);
    } else {
        sockaddr_in6 b{};
        b.sin6_family = AF_INET6;
        b.sin6_port = porta;
        std::memcpy(&d, &b, sizeof b);
    }
    return d;
}

}  // namespace

std::string intestazioneCliente(const char* valore) {
    if (valore == nullptr) return "";
    std::string_view resto(valore);
    std::string_view campi[4];
    for (int i = 0; i < 4; ++i) {
        const std::size_t spazio = resto.find(' ');
        // The first three fields must be followed by a space and the last must not, so a fifth
        // field or a trailing space is refused.
        if ((i < 3) != (spazio != std::string_view::npos)) return "";
        campi[i] = resto.substr(0, spazio);
        if (i < 3) resto.remove_prefix(spazio + 1);
    }
    sockaddr_storage cliente{}, server{};
    if (!leggiIndirizzo(campi[0], campi[1], cliente) || !leggiIndirizzo(campi[2], campi[3], server)) return "";
    return protocol::scrivi_proxy_v2(cliente, stessaFamiglia(cliente, server));
}

const std::string& intestazioneSsh(bool& ok) {
    static const char* valore = std::getenv(VARIABILE_CLIENTE_SSH);
    // Must stay after valore, which it reads when first initialised.
    static const std::string intestazione = intestazioneCliente(valore);
    ok = valore == nullptr || !intestazione.empty();
    return intestazione;
}

bool presentaCliente(int fd) {
    bool ok = false;
    const std::string& h = intestazioneSsh(ok);
    if (!ok) return false;
    // With the variable unset nothing is sent and the call still succeeds.
    return h.empty() || protocol::invia_tutto(fd, h.data(), h.size());
}

}  // namespace tesoro
