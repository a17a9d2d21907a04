// A peer's address as the server shows it and counts it. The log shows the
// address itself, in the usual text of its family; the throttles and the door
// count an IPv6 peer by its /64, the block that one host or one customer
// usually holds, and an IPv4 peer (also one that reaches an IPv6 socket as
// ::ffff:a.b.c.d) by its own address.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

// What the throttles and the door count a peer by.
struct ChiaveIndirizzo {
    bool ipv6 = false;
    uint64_t valore = 0;  // IPv4: the address, host byte order; IPv6: the first 64 bits

    static ChiaveIndirizzo da_ipv4(uint32_t indirizzo) { return {false, indirizzo}; }
    static ChiaveIndirizzo da_ipv6(const in6_addr& indirizzo);
    bool operator==(const ChiaveIndirizzo&) const = default;
};

struct HashChiaveIndirizzo {
    std::size_t operator()(const ChiaveIndirizzo& k) const noexcept;
};

// Room for the text of an address or of a key ("2001:db8:1:2::/64"), with its NUL.
constexpr std::size_t LUNG_TESTO_INDIRIZZO = INET6_ADDRSTRLEN + 4;

// The key as text: the IPv4 address in dotted form, or the /64 of an IPv6 one.
void testo_chiave(const ChiaveIndirizzo& k, char* testo, std::size_t n);

// A peer: its key, its address as text and its port.
struct Pari {
    ChiaveIndirizzo chiave;
    char testo[LUNG_TESTO_INDIRIZZO] = "?";
    uint16_t porta = 0;
};

// The peer of an address as accept or getpeername fill it. An IPv4-mapped
// IPv6 address is the IPv4 one; a family other than these two leaves the
// text "?" and a zero key.
Pari descrivi_pari(const sockaddr_storage& indirizzo);

// The peer of a connected socket; false, with the text "?", once it is gone.
bool pari_di(int fd, Pari& pari);
