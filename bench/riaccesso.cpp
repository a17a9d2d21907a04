#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "collegamento.h"
#include "giocatore.h"
#include "modalita.h"
#include "movimento.h"
#include "statistiche.h"

namespace carico {

namespace {

using Orologio = std::chrono::steady_clock;

// A bot plays until the match is over for it: it follows the clue chain to
// the treasure, or wins by score at its first move after the clock.
bool finisci_con_un_bot(int porta) {
    bot::Impostazioni imp;
    imp.porta = porta;
    imp.nick = "chiude-" + std::to_string(getpid());
    imp.password = "chiude";
    imp.pausa_min = imp.pausa_max = bot::Millis(0);
    imp.partite_max = 1;
    imp.limite_risposta = std::chrono::seconds(130);
    return bot::gioca(imp).partite == 1;
}

// The player learns that the match is over, waits for the next-match signal
// and logs in again at once. Returns the microseconds from the signal to the
// spawn, or -1.
long rientra(const Giocatore& g, const std::string& nick, const std::string& password) {
    char comando[3] = {'w', static_cast<char>(g.r), static_cast<char>(g.c)};
    char b = 0;
    if (!invia_tutto(g.fd, comando, 3) || !leggi_esatti(g.fd, &b, 1, std::chrono::seconds(10)) || b != 'f') return -1;
    if (!leggi_esatti(g.fd, &b, 1, std::chrono::seconds(60)) || b != 'y') return -1;
    auto segnale = Orologio::now();
    signed char spawn[3];
    if (richiedi_login(g.fd, nick, password, std::chrono::seconds(30)) != 'y' ||
        !leggi_esatti(g.fd, spawn, 3, std::chrono::seconds(10)))
        return -1;
    return std::chrono::duration_cast<std::chrono::microseconds>(Orologio::now() - segnale).count();
}

}  // namespace

int riaccesso(int porta, const std::string& prefisso, int n, const std::string& password) {
    alza_limite_descrittori();
    int falliti = 0;
    std::vector<Giocatore> giocatori = entra_tutti(porta, prefisso, 0, n, password, 8, falliti);
    if (falliti > 0 || !finisci_con_un_bot(porta)) {
        printf("errore=preparazione falliti=%d\n", falliti);
        return 1;
    }
    std::vector<long> tempi(giocatori.size(), -1);
    std::vector<std::thread> fili;
    for (std::size_t i = 0; i < giocatori.size(); ++i)
        fili.emplace_back([&, i] { tempi[i] = rientra(giocatori[i], prefisso + std::to_string(i), password); });
    for (std::thread& t : fili) t.join();
    for (const Giocatore& g : giocatori) close(g.fd);
    std::vector<std::uint32_t> buoni;
    for (long t : tempi)
        if (t >= 0) buoni.push_back(static_cast<std::uint32_t>(t));
    std::sort(buoni.begin(), buoni.end());
    const int errori = static_cast<int>(tempi.size() - buoni.size());
    double p50 = percentile(buoni, 0.5), massimo = buoni.empty() ? 0 : buoni.back();
    printf("riaccessi=%zu p50_ms=%.2f max_ms=%.2f errori=%d\n", buoni.size(), p50 / 1000, massimo / 1000, errori);
    return errori == 0 ? 0 : 1;
}

}  // namespace carico
