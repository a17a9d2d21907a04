/*
 * Turns a comma-separated text into a list of address blocks and tells whether a peer falls inside
 * one of them. Blocks and peers are both brought into 128-bit IPv6 space, so one masked comparison
 * serves both families. ProxyFidati::leggi builds a list or fails as a whole, and contiene tries
 * the blocks in turn until one matches. The list in force is a single static object without a
 * lock, so it must be set before other threads read it.
 */
#include "proxy_fidati.h"

#include <arpa/inet.h>

#include <cstring>
#include <string_view>
#include <utility>

namespace {

// The bytes ::ffff:0:0/96 that put an IPv4 address into IPv6 space.
in6_addr mappa_ipv4(const in_addr& a) {
    in6_addr m{};
    m.s6_addr[10] = 0xff;
    m.s6_addr[11] = 0xff;
    std::memcpy(&m.s6_addr[12], &a, 4);
    return m;
}

std::string_view senza_spazi(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A prefix length in decimal, from 0 to massimo.
bool leggi_bit(std::string_view testo, unsigned massimo, unsigned& bit) {
    // Three digits at most keep v under 1000, so it cannot overflow; signs and spaces fail the
    // digit test below.
    if (testo.empty() || testo.size() > 3) return false;
    unsigned v = 0;
    for (char c : testo) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > massimo) return false;
    bit = v;
    return true;
}

// Keeps the first bit bits of a and clears the rest.
void maschera(in6_addr& a, unsigned bit) {
    for (unsigned i = 0; i < 16; ++i) {
        // dentro is how many bits of the prefix reach byte i or go past it. With bit = 12, byte 0
        // is kept whole, byte 1 has 4 and is masked with 0xF0 (the low byte of 0xFF00 >> 4), and
        // later bytes have 0 and are cleared.
        const unsigned dentro = bit > 8 * i ? bit - 8 * i : 0;
        if (dentro >= 8) continue;
        a.s6_addr[i] = static_cast<uint8_t>(a.s6_addr[i] & (0xFF00u >> dentro));
    }
}

// rete must already be masked, as leggi_blocco leaves it: only a is masked here, so a stray host
// bit in rete would make the comparison fail for every peer.
bool stessa_rete(const in6_addr& a, const in6_addr& rete, unsigned bit) {
    in6_addr m = a;
    maschera(m, bit);
    return std::memcmp(&m, &rete, sizeof m) == 0;
}

// The peer's address in the same space as the blocks.
bool indirizzo_di(const sockaddr_storage& pari, in6_addr& a) {
    if (pari.ss_family == AF_INET) {
        sockaddr_in v4{};
        std::memcpy(&v4, &pari, sizeof v4);
        a = mappa_ipv4(v4.sin_addr);
        return true;
    }
    if (pari.ss_family != AF_INET6) return false;
    sockaddr_in6 v6{};
    std::memcpy(&v6, &pari, sizeof v6);
    a = v6.sin6_addr;
    return true;
}

ProxyFidati& elenco_in_vigore() {
    static ProxyFidati elenco;
    return elenco;
}

// One entry: an address, or an address, "/" and a prefix length.
bool leggi_blocco(std::string_view voce, in6_addr& rete, unsigned& bit) {
    const std::size_t barra = voce.find('/');
    const std::string_view testo = voce.substr(0, barra);
    char copia[INET6_ADDRSTRLEN];
    // inet_pton needs a terminated string, so one byte of copia is kept for the final zero.
    if (testo.empty() || testo.size() >= sizeof copia) return false;
    std::memcpy(copia, testo.data(), testo.size());
    copia[testo.size()] = '\0';
    in_addr v4{};
    const bool ipv4 = inet_pton(AF_INET, copia, &v4) == 1;
    if (ipv4) rete = mappa_ipv4(v4);
    else if (inet_pton(AF_INET6, copia, &rete) != 1) return false;
    const unsigned massimo = ipv4 ? 32 : 128;
    bit = massimo;
    if (barra != std::string_view::npos && !leggi_bit(voce.substr(barra + 1), massimo, bit)) return false;
    if (ipv4) bit += 96;
    maschera(rete, bit);
    return true;
}

}  // namespace

std::optional<ProxyFidati> ProxyFidati::leggi(const char* testo, std::string& errore) {
    ProxyFidati elenco;
    std::string_view resto = testo == nullptr ? std::string_view{} : std::string_view(testo);
    if (senza_spazi(resto).empty()) return elenco;
    for (;;) {
        const std::size_t virgola = resto.find(',');
        const std::string_view voce = senza_spazi(resto.substr(0, virgola));
        Blocco b;
        if (elenco.blocchi_.size() >= MAX_PROXY_FIDATI || !leggi_blocco(voce, b.rete, b.bit)) {
            errore = elenco.blocchi_.size() >= MAX_PROXY_FIDATI ? "piu' di 256 voci" : std::string(voce.substr(0, 64));
            return std::nullopt;
        }
        elenco.blocchi_.push_back(b);
        if (virgola == std::string_view::npos) return elenco;
        resto.remove_prefix(virgola + 1);
    }
}

bool ProxyFidati::contiene(const sockaddr_storage& pari) const {
    in6_addr a{};
    if (!indirizzo_di(pari, a)) return false;
    for (const Blocco& b : blocchi_)
        if (stessa_rete(a, b.rete, b.bit)) return true;
    return false;
}

const ProxyFidati& proxy_fidati() { return elenco_in_vigore(); }

void imposta_proxy_fidati(ProxyFidati elenco) { elenco_in_vigore() = std::move(elenco); }
