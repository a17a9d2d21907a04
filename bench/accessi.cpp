#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "channel.h"
#include "messaggi.h"
#include "collegamento.h"
#include "modalita.h"
#include "protocol.h"
#include "statistiche.h"

namespace carico {

int accessi(int porta, const std::string& nick, const std::string& password, int volte, const std::string& da) {
    using Orologio = std::chrono::steady_clock;
    int fd = connetti(porta, da);
    if (fd < 0) {
        printf("errore=connessione\n");
        return 1;
    }
    std::vector<std::uint32_t> tempi_us;
    int errori = 0;
    for (int k = 0; k < volte; ++k) {
        auto inizio = Orologio::now();
        char r = richiedi_login(fd, nick, password, std::chrono::seconds(30));
        auto fine = Orologio::now();
        char spawn[protocol::LUNG_POSIZIONE];
        // The spawn message has to be consumed here, or its bytes would be read as the reply to
        // the next login; this wait is not part of the measured time.
        if (r != protocol::RISPOSTA_SI || !leggi_esatti(fd, spawn, sizeof spawn, std::chrono::seconds(10))) {
            ++errori;
            break;
        }
        tempi_us.push_back(
            static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(fine - inizio).count()));
        auto esci = protocol::comando(protocol::ESCI_DAL_GIOCO, protocol::coordinata(spawn[0]),
                                      protocol::coordinata(spawn[1]));
        if (!invia_tutto(fd, esci.data(), esci.size())) {
            ++errori;
            break;
        }
    }
    close(fd);
    // percentile sorts tempi_us in place, so it must run before front and back can serve as
    // minimum and maximum.
    double p50 = percentile(tempi_us, 0.5), minimo = tempi_us.empty() ? 0 : tempi_us.front();
    double massimo = tempi_us.empty() ? 0 : tempi_us.back();
    printf("accessi=%zu p50_ms=%.2f min_ms=%.2f max_ms=%.2f errori=%d\n", tempi_us.size(), p50 / 1000, minimo / 1000,
           massimo / 1000, errori);
    return errori == 0 ? 0 : 1;
}

}  // namespace carico
