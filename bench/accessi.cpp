#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "collegamento.h"
#include "modalita.h"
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
        signed char spawn[3];
        if (r != 'y' || !leggi_esatti(fd, spawn, 3, std::chrono::seconds(10))) {
            ++errori;
            break;
        }
        tempi_us.push_back(static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(fine - inizio).count()));
        char esci[3] = {'c', static_cast<char>(spawn[0]), static_cast<char>(spawn[1])};
        if (!invia_tutto(fd, esci, sizeof esci)) {
            ++errori;
            break;
        }
    }
    close(fd);
    double p50 = percentile(tempi_us, 0.5), minimo = tempi_us.empty() ? 0 : tempi_us.front();
    double massimo = tempi_us.empty() ? 0 : tempi_us.back();
    printf("accessi=%zu p50_ms=%.2f min_ms=%.2f max_ms=%.2f errori=%d\n", tempi_us.size(), p50 / 1000,
           minimo / 1000, massimo / 1000, errori);
    return errori == 0 ? 0 : 1;
}

}  // namespace carico
