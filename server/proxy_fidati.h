// The sources the host trusts to write a PROXY header: the addresses and
// blocks named in TESORO_PROXY_FIDATI, comma-separated, IPv4 and IPv6
// ("127.0.0.1,::1,10.0.0.0/8,2001:db8::/32"). Unset or empty, nobody is
// trusted and every connection is counted by its own socket's address.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The name of the environment variable.
inline constexpr const char* VARIABILE_PROXY_FIDATI = "TESORO_PROXY_FIDATI";

// The most entries the variable may name.
inline constexpr std::size_t MAX_PROXY_FIDATI = 256;

class ProxyFidati {
 public:
    // The list of a text; nullopt, with the entry at fault in errore, for a
    // text that is not a list of addresses and blocks.
    static std::optional<ProxyFidati> leggi(const char* testo, std::string& errore);

    // Whether a peer (as accept or getpeername fill it) is trusted. An IPv4
    // peer seen as ::ffff:a.b.c.d on an IPv6 socket is its IPv4 address.
    bool contiene(const sockaddr_storage& pari) const;

    bool vuoto() const { return blocchi_.empty(); }

 private:
    struct Blocco {
        in6_addr rete{};     // IPv4 as ::ffff:a.b.c.d, like the peers
        unsigned bit = 128;  // the prefix length over those 128 bits
    };
    std::vector<Blocco> blocchi_;
};

// The list the server started with (empty until imposta_proxy_fidati), read
// by every handler; set once by the main thread before any handler exists.
const ProxyFidati& proxy_fidati();
void imposta_proxy_fidati(ProxyFidati elenco);
