// Finding the server: a host name or an address of either family, resolved
// with getaddrinfo, and each of its addresses tried in turn, in the order the
// resolver gives them, until one takes the connection.
#pragma once

#include <netdb.h>

#include <cstdint>
#include <functional>

namespace protocol {

// The step at which opening a connection stopped.
enum class PassoConnessione { Aperta, Risoluzione, Socket, Connect };

struct Collegamento {
    int fd = -1;                                        // the connected socket, or -1
    PassoConnessione passo = PassoConnessione::Aperta;  // the step of the last failure when fd is -1
    int errore_risoluzione = 0;                         // getaddrinfo's code when the name did not resolve
    int errore = 0;                                     // errno of the last failed step
};

// Readies a new socket of the family before its connect (options, a local
// address to bind); false skips this address, with errno telling why.
using Preparazione = std::function<bool(int fd, int famiglia)>;

// Connects to the first address of the list that takes the connection.
Collegamento collega_elenco(const addrinfo* elenco, const Preparazione& prepara = {});

// Resolves host (a name, a dotted IPv4 address or an IPv6 address) for a
// TCP connection to porta and connects as collega_elenco does.
Collegamento collega(const char* host, std::uint16_t porta, const Preparazione& prepara = {});

}  // namespace protocol
