#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "collegamento.h"
#include "giocatore.h"
#include "modalita.h"
#include "movimento.h"

namespace carico {

namespace {

// One bot alone on the map, at full speed, until the match is over for it.
bool vinci_da_solo(int porta) {
    bot::Impostazioni imp;
    imp.porta = porta;
    imp.nick = "solitario-" + std::to_string(getpid());
    imp.password = "solitario";
    imp.pausa_min = imp.pausa_max = bot::Millis(0);
    imp.partite_max = 1;
    // Past the match clock a lone player's move wins by score.
    imp.limite_risposta = std::chrono::seconds(130);
    bot::Bilancio b = bot::gioca(imp);
    return b.partite == 1;
}

// Every player but the last makes one move and must be told the match is over.
int muovi_una_volta(std::vector<Giocatore>& giocatori) {
    int errori = 0;
    for (std::size_t i = 0; i + 1 < giocatori.size(); ++i) {
        Giocatore& g = giocatori[i];
        char comando[3] = {'w', static_cast<char>(g.r), static_cast<char>(g.c)};
        char risposta = 0;
        if (!invia_tutto(g.fd, comando, 3) || !leggi_esatti(g.fd, &risposta, 1, std::chrono::seconds(10)) ||
            risposta != 'f')
            ++errori;
    }
    return errori;
}

}  // namespace

int fermi(int porta, const std::string& prefisso, int n, const std::string& password, double secondi,
          bool a_fine_partita) {
    if (a_fine_partita && !vinci_da_solo(porta)) {
        printf("errore=partita_non_finita\n");
        return 1;
    }
    int falliti = 0;
    std::vector<Giocatore> giocatori = entra_tutti(porta, prefisso, 0, n, password, 8, falliti);
    int errori = falliti;
    if (a_fine_partita) errori += muovi_una_volta(giocatori);
    printf("pronti=%zu errori=%d\n", giocatori.size(), errori);
    fflush(stdout);
    std::this_thread::sleep_for(std::chrono::duration<double>(secondi));
    for (const Giocatore& g : giocatori) close(g.fd);
    return errori == 0 ? 0 : 1;
}

}  // namespace carico
