/*
 * Keeps a fixed number of connections busy with wrong-password logins and prints the rate of
 * refusals. Each connection has its own thread, which sends the next login as soon as the last is
 * refused; the threads share just the end time and two atomic counters.
 */
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "collegamento.h"
#include "modalita.h"
#include "protocol.h"

namespace carico {

int inonda(int porta, int connessioni, double secondi, const std::string& nick, const std::string& da) {
    using Orologio = std::chrono::steady_clock;
    auto fine = Orologio::now() +
                std::chrono::duration_cast<Orologio::duration>(std::chrono::duration<double>(secondi));
    std::atomic<long> rifiutati{0}, errori{0};
    std::vector<std::thread> lavoratori;
    for (int k = 0; k < connessioni; ++k) {
        lavoratori.emplace_back([&] {
            int fd = -1;
            while (Orologio::now() < fine) {
                if (fd < 0 && (fd = connetti(porta, da)) < 0) {
                    ++errori;
                    // The pause keeps a thread from spinning while the server cannot be reached.
                    usleep(10'000);
                    continue;
                }
                char r = richiedi_login(fd, nick, "sbagliata", std::chrono::seconds(10));
                if (r == protocol::RISPOSTA_NO) {
                    ++rifiutati;
                    continue;
                }
                // Anything but a refusal, be it a timeout, a closed socket or an accepted login,
                // is an error; the state of the connection is then unknown, so the next turn opens
                // a new one.
                ++errori;
                close(fd);
                fd = -1;
            }
            if (fd >= 0) close(fd);
        });
    }
    for (std::thread& t : lavoratori) t.join();
    printf("login_rifiutati=%ld login_s=%.1f errori=%ld\n", rifiutati.load(),
           static_cast<double>(rifiutati.load()) / secondi, errori.load());
    return errori.load() == 0 ? 0 : 1;
}

}  // namespace carico
