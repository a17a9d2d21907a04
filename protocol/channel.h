// The blocking side of a connection for the programs that are not the
// terminal client (the bot, the load generator, the test fixtures): connect,
// send everything, read with a deadline. Every wait ends at its deadline, or
// at once when an optional stop descriptor becomes readable. The bytes of
// the messages themselves are messaggi.h's.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "protocol.h"

namespace protocol {

using Millis = std::chrono::milliseconds;
using Orologio = std::chrono::steady_clock;

// Milliseconds left until scadenza, between 0 and a minute (a poll timeout).
int millis_fino_a(Orologio::time_point scadenza);

// Where and how to connect.
struct Destinazione {
    std::string host = "127.0.0.1";  // a name, or an address of either family
    int porta = 0;
    std::string da;  // when set, a local address (such as "127.0.0.2" or "::1") bound before connecting;
                     // only the server's addresses of its family are tried
    int rcvbuf = 0;  // when positive, the receive buffer set before connecting
};

// A connected TCP socket with TCP_NODELAY, or -1 (errno tells why; a host
// that does not resolve gives EHOSTUNREACH).
int connetti(const Destinazione& dove);

// Writes all n bytes, again after a partial write; false on error.
bool invia_tutto(int fd, const void* dati, std::size_t n);

// How a wait or a read ended.
enum class Esito { Fatto, Chiusa, Scaduta, Fermata, Guasto };

// Waits until fd is readable, or the deadline, or fd_stop (if >= 0) readable.
Esito attendi_leggibile(int fd, Orologio::time_point scadenza, int fd_stop = -1);

// One read of at most max bytes once fd is readable; letti gets the count.
// A reset from the peer counts as Chiusa.
Esito leggi_qualcosa(int fd, void* buf, std::size_t max, std::size_t& letti, Orologio::time_point scadenza,
                     int fd_stop = -1);

// Reads until n bytes are there; letti gets how many came.
Esito leggi_esatti(int fd, void* buf, std::size_t n, std::size_t& letti, Orologio::time_point scadenza,
                   int fd_stop = -1);

}  // namespace protocol
