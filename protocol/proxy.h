// The PROXY header (versions 1 and 2) that a trusted front (a TCP proxy,
// the SSH door) writes at the start of a connection to tell the server the
// address of the client it relays. Only the parsing and the writing live
// here: which sources are trusted and how long to wait is the server's.
//
// The parser is pure and bounded: it reads at most LUNG_MAX_PROXY bytes and
// says, while a header is incomplete, how many more bytes surely belong to
// it, so that a reader takes exactly the header off a socket and leaves the
// bytes after it to whoever comes next.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace protocol {

// The longest version 1 header, "\r\n" included.
inline constexpr std::size_t LUNG_MAX_PROXY_V1 = 107;
// The fixed part of a version 2 header: signature, version and command,
// family and protocol, length.
inline constexpr std::size_t LUNG_FISSA_PROXY_V2 = 16;
// The most a version 2 header may carry after its fixed part: the addresses
// and room for the extensions a proxy may add. A longer one is refused.
inline constexpr std::size_t LUNG_MAX_CORPO_PROXY_V2 = 1024;
inline constexpr std::size_t LUNG_MAX_PROXY = LUNG_FISSA_PROXY_V2 + LUNG_MAX_CORPO_PROXY_V2;

// Whether a connection whose first byte is this may be starting a header
// ("P" of version 1, "\r" of version 2). No front-desk request starts so.
bool inizio_proxy(unsigned char primo);

// Whether the bytes start with a header's signature: "PROXY " (version 1)
// or the twelve bytes of version 2 (or as much of either as there is).
bool firma_proxy(const unsigned char* dati, std::size_t n);

enum class EsitoProxy {
    Completa,    // a whole, valid header: its length is in lunghezza
    Incompleta,  // a valid beginning: mancano more bytes surely belong to it
    Malformata,  // not a header, or not one this parser accepts
};

struct IntestazioneProxy {
    std::size_t lunghezza = 0;  // Completa: the header's bytes
    std::size_t mancano = 0;    // Incompleta: at least 1
    // Completa: whether the header names the client. A version 2 LOCAL
    // command, an UNKNOWN (v1) or unspecified or local-socket family (v2)
    // carries no address of its own: the connection keeps its socket's.
    bool con_indirizzo = false;
    sockaddr_storage sorgente{};  // the client's address and port, AF_INET or AF_INET6
};

// Parses the first n bytes of a connection.
EsitoProxy analizza_proxy(const unsigned char* dati, std::size_t n, IntestazioneProxy& esito);

// A version 1 or 2 header that relays a TCP connection from sorgente to
// destinazione (both AF_INET or both AF_INET6). Empty for other families.
std::string scrivi_proxy_v1(const sockaddr_storage& sorgente, const sockaddr_storage& destinazione);
std::string scrivi_proxy_v2(const sockaddr_storage& sorgente, const sockaddr_storage& destinazione);

}  // namespace protocol
