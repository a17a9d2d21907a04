#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "channel.h"
#include "collegamento.h"
#include "modalita.h"
#include "protocol.h"
#include "statistiche.h"

namespace carico {

namespace {

// A connection to 127.0.0.1:porta from the loopback address 127.0.1.<ultimo>,
// so that each attempt comes from an address of its own.
int connetti_da(int porta, int ultimo) {
    char da[32];
    snprintf(da, sizeof da, "127.0.1.%d", ultimo);
    protocol::Destinazione dove;
    dove.porta = porta;
    dove.da = da;
    return protocol::connetti(dove);
}

// Microseconds until a refused login of nick is answered "n"; 0 on failure.
std::uint32_t un_rifiuto(int porta, int ultimo, const std::string& nick) {
    using Orologio = std::chrono::steady_clock;
    const int fd = connetti_da(porta, ultimo);
    if (fd < 0) return 0;
    const auto inizio = Orologio::now();
    const char r = richiedi_login(fd, nick, "password sbagliata", std::chrono::seconds(30));
    const auto fine = Orologio::now();
    close(fd);
    if (r != protocol::RISPOSTA_NO) return 0;
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(fine - inizio).count());
}

}  // namespace

int rifiuti(int porta, const std::string& nick, int volte) {
    std::vector<std::uint32_t> con_conto, senza_conto;
    int errori = 0;
    for (int k = 0; k < volte; ++k) {
        // Alternating, each attempt from a fresh address.
        const std::uint32_t a = un_rifiuto(porta, 1 + (2 * k) % 250, nick);
        const std::uint32_t b = un_rifiuto(porta, 1 + (2 * k + 1) % 250, nick + "_senza_conto_" + std::to_string(k));
        if (a == 0 || b == 0) {
            ++errori;
            continue;
        }
        con_conto.push_back(a);
        senza_conto.push_back(b);
    }
    const double p_con = percentile(con_conto, 0.5), p_senza = percentile(senza_conto, 0.5);
    printf("rifiuti=%zu con_conto_ms=%.2f senza_conto_ms=%.2f errori=%d\n", con_conto.size(), p_con / 1000,
           p_senza / 1000, errori);
    return errori == 0 ? 0 : 1;
}

}  // namespace carico
