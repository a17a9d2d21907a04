// The start of a connection from a trusted proxy: the PROXY header that
// names the client it relays, read before anything else, so that the
// throttles, the door, the watchers' bounds, the hash queue and the log
// count and show the client and not the proxy.
//
// A trusted source may also connect without a header (tesoro-web, a local
// player): one whose first byte is not the start of a header, or that sends
// nothing for SECONDI_INTESTAZIONE_PROXY, is served under its own address.
// A header that is malformed, cut short by the end of the stream, or not
// complete within that time is refused with a log line and the connection
// closed. A header from an untrusted source, or anywhere but at the start,
// is a request of no known kind, logged as a refused header besides.
#pragma once

#include <cstddef>

#include "connection.h"

// How long a trusted source has, from its connection, to send the whole header.
inline constexpr int SECONDI_INTESTAZIONE_PROXY = 5;

// Reads the header of a connection from a trusted source, if it writes one,
// and gives the connection the client's address. False when the connection
// is refused (logged): the caller ends it.
bool accogli_pari(Connessione& c) EXCLUDES(mymutex);

// For a front-desk request of no known kind: when it starts like a PROXY
// header, logs that a header came from an untrusted source or too late.
void registra_proxy_fuori_posto(const Connessione& c, const char* richiesta, std::size_t n);
