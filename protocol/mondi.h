// The world list: the worlds a host runs, one a line, "<name> <host> <port>",
// read by tesoro, tesoro-web, the SSH door and the deployment tools.
// man/tesoro-mondi.5 describes the file for hosts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

// Where the programs look for the list when no --mondi FILE is given.
inline constexpr const char* MONDI_PREDEFINITO = "/etc/tesoro/mondi";

// A world's name: lowercase letters, digits and '-', from 1 to this many,
// not starting with '-' (so that it is never read as an option).
inline constexpr std::size_t MONDO_NOME_MAX = 32;
// A host name or address: at most a DNS name's length.
inline constexpr std::size_t MONDO_HOST_MAX = 253;
// Bounds that keep a hand-edited or wrong file (a log, a binary) harmless:
// a longer line is refused, the worlds past the last one are refused, and
// nothing past the first bytes of the file is read.
inline constexpr std::size_t MONDI_RIGA_MAX = 1024;
inline constexpr std::size_t MONDI_MAX = 256;
inline constexpr std::size_t MONDI_BYTE_MAX = 1024 * 1024;

struct Mondo {
    std::string nome;
    std::string host;
    std::uint16_t porta = 0;
};

// A line that was skipped: its number (from 1) and why, in words.
struct RigaScartata {
    std::size_t riga = 0;
    std::string motivo;
};

struct ElencoMondi {
    std::vector<Mondo> mondi;            // in the order of the file
    std::vector<RigaScartata> scartate;  // in the order of the file
    std::string errore;                  // not empty when the file could not be read at all
};

// True for a valid world name.
bool nome_mondo_valido(std::string_view nome);

// True for a text that can be a host: a DNS name or an IPv4 or IPv6 address
// (letters, digits, '.', '-', ':' and '_'), not starting with '-'.
bool host_mondo_valido(std::string_view host);

// Reads the list from its text. Fields are separated by blanks or tabs; a
// line ending in "\r\n" counts as one ending in "\n". A line that names a
// world already named is skipped: the first one stays.
ElencoMondi leggi_mondi_testo(std::string_view testo);

// Reads the list from a file. A file that cannot be opened, is not a plain
// file, or is larger than MONDI_BYTE_MAX gives an empty list and errore.
ElencoMondi leggi_mondi(const std::string& percorso);

// "FILE:N: reason", the form in which programs report a skipped line.
std::string descrivi_scartata(const std::string& percorso, const RigaScartata& scartata);

// The world of that name, or nullptr.
const Mondo* trova_mondo(const ElencoMondi& elenco, std::string_view nome);

}  // namespace protocol
