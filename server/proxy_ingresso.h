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
#include <optional>

#include "connection.h"
#include "indirizzo.h"

// How long a trusted source has, from its connection, to send the whole header.
inline constexpr int SECONDI_INTESTAZIONE_PROXY = 5;

// Reads the header of a connection from a trusted source, if it writes one,
// and gives the connection the client's address. False when the connection
// is refused (logged): the caller ends it.
bool accogli_pari(Connessione& c) EXCLUDES(mymutex);

// Whose connection one from a trusted proxy is, by what it has sent already:
// looked at in one peek that neither waits nor takes a byte, so that the
// accept loop may count a connection whose header has come (or that begins
// with a request instead) by its client at once rather than among those
// still silent. The client a whole header names (the proxy itself when it
// names none), the proxy when what came cannot start a header; nothing when
// nothing has come yet or the header is not whole, which its handler waits for.
std::optional<Pari> pari_gia_arrivato(int fd, const Pari& proxy);

// For a front-desk request of no known kind: when it starts like a PROXY
// header, logs that a header came from an untrusted source or too late.
void registra_proxy_fuori_posto(const Connessione& c, const char* richiesta, std::size_t n);
