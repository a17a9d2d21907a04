/*
 * Measures how long a crowd of logged-in players takes to get back into play when a new match
 * starts. The players log in first and stay idle while a lone bot finishes the match. Then one
 * thread per player sends a move to learn that the match is over, waits on the same socket for the
 * next-match signal and logs in again. The times are merged and printed only after all threads
 * have joined.
 */
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "channel.h"
#include "messaggi.h"
#include "collegamento.h"
#include "modalita.h"
#include "movimento.h"
#include "protocol.h"
#include "statistiche.h"

namespace carico {

namespace {

using Orologio = std::chrono::steady_clock;

// The player learns that the match is over, waits for the next-match signal
// and logs in again at once. Returns the microseconds from the signal to the
// spawn, or -1.
long rientra(const ConnessioneInGioco& g, const std::string& nick, const std::string& password) {
    auto comando = protocol::comando(protocol::SU, g.r, g.c);
    char b = 0;
    // A single byte is read because the end notice takes the place of a position; any other first
    // byte counts as a failure.
    if (!invia_tutto(g.fd, comando.data(), comando.size()) || !leggi_esatti(g.fd, &b, 1, std::chrono::seconds(10)) ||
        b != protocol::PARTITA_FINITA)
        return -1;
    if (!leggi_esatti(g.fd, &b, 1, std::chrono::seconds(60)) || b != protocol::PROSSIMA_PARTITA) return -1;
    // The clock starts once the signal has been read, so the pause between matches, up to 60 s,
    // stays out of the result.
    auto segnale = Orologio::now();
    char spawn[protocol::LUNG_POSIZIONE];
    if (richiedi_login(g.fd, nick, password, std::chrono::seconds(30)) != protocol::RISPOSTA_SI ||
        !leggi_esatti(g.fd, spawn, sizeof spawn, std::chrono::seconds(10)))
        return -1;
    return std::chrono::duration_cast<std::chrono::microseconds>(Orologio::now() - segnale).count();
}

}  // namespace

int riaccesso(int porta, const std::string& prefisso, int n, const std::string& password) {
    alza_limite_descrittori();
    int falliti = 0;
    std::vector<ConnessioneInGioco> giocatori = entra_tutti(porta, prefisso, 0, n, password, 8, falliti);
    if (falliti > 0 || !finisci_con_un_bot(porta, "chiude")) {
        printf("errore=preparazione falliti=%d\n", falliti);
        return 1;
    }
    // Each thread writes only its own slot, so no lock is needed; -1 marks a failed return.
    std::vector<long> tempi(giocatori.size(), -1);
    std::vector<std::thread> fili;
    for (std::size_t i = 0; i < giocatori.size(); ++i)
        fili.emplace_back([&, i] { tempi[i] = rientra(giocatori[i], prefisso + std::to_string(i), password); });
    for (std::thread& t : fili) t.join();
    for (const ConnessioneInGioco& g : giocatori) close(g.fd);
    std::vector<std::uint32_t> buoni;
    for (long t : tempi)
        if (t >= 0) buoni.push_back(static_cast<std::uint32_t>(t));
    std::sort(buoni.begin(), buoni.end());
    // Failures are left out of the percentiles: times of 1500, -1 and 2500 give two returns, a
    // maximum of 2.50 ms and one error.
    const int errori = static_cast<int>(tempi.size() - buoni.size());
    double p50 = percentile(buoni, 0.5), massimo = buoni.empty() ? 0 : buoni.back();
    printf("riaccessi=%zu p50_ms=%.2f max_ms=%.2f errori=%d\n", buoni.size(), p50 / 1000, massimo / 1000, errori);
    return errori == 0 ? 0 : 1;
}

}  // namespace carico
