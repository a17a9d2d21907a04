/*
 * Turns a peer's socket address into a counting key, a display text and a port. pari_di asks the
 * socket for its peer and passes the answer to descrivi_pari, which branches on the family and
 * builds the key. Keys hold numbers in host byte order, so addresses are converted on the way in
 * and back again before inet_ntop.
 */
#include "indirizzo.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

namespace {

// Byte 0 ends up highest: 2001:db8:1:2:: gives 0x20010db800010002.
uint64_t primi_64_bit(const in6_addr& a) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | a.s6_addr[i];
    return v;
}

uint32_t ipv4_mappato(const in6_addr& a) {
    uint32_t v = 0;
    for (int i = 12; i < 16; ++i) v = (v << 8) | a.s6_addr[i];
    return v;
}

void testo_ipv4(uint32_t indirizzo, char* testo, std::size_t n) {
    in_addr a{htonl(indirizzo)};
    if (inet_ntop(AF_INET, &a, testo, static_cast<socklen_t>(n)) == nullptr) snprintf(testo, n, "?");
}

}  // namespace

ChiaveIndirizzo ChiaveIndirizzo::da_ipv6(const in6_addr& indirizzo) {
    // Tested before the /64 is taken: the first 64 bits of a mapped address are zero, so otherwise
    // all mapped IPv4 peers would share one key.
    if (IN6_IS_ADDR_V4MAPPED(&indirizzo)) return da_ipv4(ipv4_mappato(indirizzo));
    return {true, primi_64_bit(indirizzo)};
}

std::size_t HashChiaveIndirizzo::operator()(const ChiaveIndirizzo& k) const noexcept {
    // A 64-bit mix (splitmix64's finaliser), so that the /64s of one
    // provider, which differ only in a few bits, spread over the buckets.
    uint64_t x = k.valore ^ (k.ipv6 ? 0x9e3779b97f4a7c15ULL : 0);
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return static_cast<std::size_t>(x ^ (x >> 31));
}

void testo_chiave(const ChiaveIndirizzo& k, char* testo, std::size_t n) {
    if (!k.ipv6) {
        testo_ipv4(static_cast<uint32_t>(k.valore), testo, n);
        return;
    }
    in6_addr a{};
    // Undoes primi_64_bit: byte 0 comes from shift 56, byte 7 from shift 0, and the low eight
    // bytes stay zero.
    for (int i = 0; i < 8; ++i) a.s6_addr[i] = static_cast<uint8_t>(k.valore >> (56 - 8 * i));
    char rete[INET6_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET6, &a, rete, sizeof rete);
    snprintf(testo, n, "%s/64", rete);
}

Pari descrivi_pari(const sockaddr_storage& indirizzo) {
    Pari p;
    if (indirizzo.ss_family == AF_INET) {
        sockaddr_in a{};
        std::memcpy(&a, &indirizzo, sizeof a);
        p.chiave = ChiaveIndirizzo::da_ipv4(ntohl(a.sin_addr.s_addr));
        p.porta = ntohs(a.sin_port);
        testo_ipv4(ntohl(a.sin_addr.s_addr), p.testo, sizeof p.testo);
    } else if (indirizzo.ss_family == AF_INET6) {
        sockaddr_in6 a{};
        std::memcpy(&a, &indirizzo, sizeof a);
        p.chiave = ChiaveIndirizzo::da_ipv6(a.sin6_addr);
        p.porta = ntohs(a.sin6_port);
        // A key without ipv6 here means a mapped address, shown in dotted form.
        if (!p.chiave.ipv6) testo_ipv4(static_cast<uint32_t>(p.chiave.valore), p.testo, sizeof p.testo);
        else if (inet_ntop(AF_INET6, &a.sin6_addr, p.testo, sizeof p.testo) == nullptr)
            snprintf(p.testo, sizeof p.testo, "?");
    }
    return p;
}

bool pari_di(int fd, Pari& pari) {
    sockaddr_storage indirizzo{};
    socklen_t lung = sizeof indirizzo;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&indirizzo), &lung) != 0) {
        // Drops whatever pari held before the call.
        pari = Pari{};
        return false;
    }
    pari = descrivi_pari(indirizzo);
    return true;
}
