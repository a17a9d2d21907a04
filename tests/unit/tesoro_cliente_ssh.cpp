// The SSH door's player address in tesoro: which values of
// TESORO_CLIENTE_SSH become a PROXY header, and that the header names the
// SSH client.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cliente_ssh.h"
#include "proxy.h"

namespace {

// The source of a header as "address port", or "" when it does not parse.
std::string sorgente(const std::string& h) {
    protocol::IntestazioneProxy letta;
    if (protocol::analizza_proxy(reinterpret_cast<const unsigned char*>(h.data()), h.size(), letta) !=
            protocol::EsitoProxy::Completa ||
        letta.lunghezza != h.size() || !letta.con_indirizzo)
        return "";
    char testo[INET6_ADDRSTRLEN] = "?";
    if (letta.sorgente.ss_family == AF_INET) {
        sockaddr_in a{};
        std::memcpy(&a, &letta.sorgente, sizeof a);
        inet_ntop(AF_INET, &a.sin_addr, testo, sizeof testo);
        return std::string(testo) + " " + std::to_string(ntohs(a.sin_port));
    }
    sockaddr_in6 a{};
    std::memcpy(&a, &letta.sorgente, sizeof a);
    inet_ntop(AF_INET6, &a.sin6_addr, testo, sizeof testo);
    return std::string(testo) + " " + std::to_string(ntohs(a.sin6_port));
}

TEST(ClienteSsh, WellFormedValuesBecomeAHeaderNamingTheClient) {
    const struct {
        const char* valore;
        std::string sorgente;  // "" for no header
    } casi[] = {
        {"203.0.113.9 50000 192.0.2.1 22", "203.0.113.9 50000"},
        {"2001:db8::1 65535 2001:db8::2 22", "2001:db8::1 65535"},
        {"203.0.113.9 1 2001:db8::2 22", "203.0.113.9 1"},  // families apart: still the client
        {"2001:db8::1 7 192.0.2.1 22", "2001:db8::1 7"},
        {nullptr, ""},
        {"", ""},
        {"203.0.113.9 50000 192.0.2.1", ""},
        {"203.0.113.9 50000 192.0.2.1 22 ", ""},
        {"203.0.113.9  50000 192.0.2.1 22", ""},
        {"203.0.113.9 0 192.0.2.1 22", ""},
        {"203.0.113.9 050000 192.0.2.1 22", ""},
        {"203.0.113.9 65536 192.0.2.1 22", ""},
        {"203.0.113.256 1 192.0.2.1 22", ""},
        {"host 1 192.0.2.1 22", ""},
        {"203.0.113.9 1 192.0.2.1 x", ""},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.valore ? c.valore : "(unset)");
        const std::string h = tesoro::intestazioneCliente(c.valore);
        EXPECT_EQ(h.empty(), c.sorgente.empty());
        if (!h.empty()) {
            EXPECT_EQ(sorgente(h), c.sorgente);
        }
    }
}

}  // namespace
