#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "collegamento.h"
#include "modalita.h"
#include "movimento.h"
#include "protocol.h"

namespace carico {

namespace {

// Players da to da + n - 1 log in after the match has ended: each is
// answered "y" and then waits for the next map, so no spawn is read.
std::vector<ConnessioneInGioco> entrano_in_attesa(int porta, const std::string& prefisso, int da, int n,
                                                  const std::string& password, int& falliti) {
    std::vector<ConnessioneInGioco> tutti(static_cast<std::size_t>(n));
    std::atomic<int> prossimo{0};
    std::vector<std::thread> lavoratori;
    for (int t = 0; t < 8; ++t) {
        lavoratori.emplace_back([&] {
            for (int k = prossimo++; k < n; k = prossimo++) {
                int fd = connetti(porta);
                if (fd < 0) continue;
                const std::string nick = prefisso + std::to_string(da + k);
                if (richiedi_login(fd, nick, password, std::chrono::seconds(30)) != protocol::RISPOSTA_SI) {
                    close(fd);
                    continue;
                }
                tutti[static_cast<std::size_t>(k)].fd = fd;
            }
        });
    }
    for (std::thread& t : lavoratori) t.join();
    std::vector<ConnessioneInGioco> entrati;
    for (const ConnessioneInGioco& g : tutti) {
        if (g.fd >= 0) entrati.push_back(g);
    }
    falliti = n - static_cast<int>(entrati.size());
    return entrati;
}

}  // namespace

int fermi(int porta, const std::string& prefisso, int n, const std::string& password, double secondi,
          bool a_fine_partita) {
    int falliti = 0;
    std::vector<ConnessioneInGioco> giocatori;
    if (a_fine_partita) {
        // One player is in the game and stays idle, so the winner's hand-over
        // waits for it (for at most 30 seconds); the others log in after the
        // victory and wait for the next map.
        giocatori = entra_tutti(porta, prefisso, 0, 1, password, 1, falliti);
        if (giocatori.empty() || !finisci_con_un_bot(porta, "solitario")) {
            printf("errore=partita_non_finita\n");
            return 1;
        }
        int in_attesa_falliti = 0;
        std::vector<ConnessioneInGioco> altri = entrano_in_attesa(porta, prefisso, 1, n - 1, password,
                                                                  in_attesa_falliti);
        giocatori.insert(giocatori.end(), altri.begin(), altri.end());
        falliti += in_attesa_falliti;
    } else {
        giocatori = entra_tutti(porta, prefisso, 0, n, password, 8, falliti);
    }
    printf("pronti=%zu errori=%d\n", giocatori.size(), falliti);
    fflush(stdout);
    std::this_thread::sleep_for(std::chrono::duration<double>(secondi));
    for (const ConnessioneInGioco& g : giocatori) close(g.fd);
    return falliti == 0 ? 0 : 1;
}

}  // namespace carico
