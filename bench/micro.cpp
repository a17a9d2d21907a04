// Micro-benchmarks of the functions on the hot paths: the account-file scan
// of a login, the per-move work under mymutex with many players listed, the
// message codec's share of one move's round trip, and the bot's path finding.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "accounts.h"
#include "conoscenza.h"
#include "game_loop.h"
#include "messaggi.h"
#include "moves.h"
#include "partita.h"
#include "protocol.h"
#include "world.h"

namespace {

// An account file of n lines in a fresh temporary file; returns its descriptor.
int file_account(int n) {
    char nome[] = "/tmp/micro-utentiXXXXXX";
    int fd = mkstemp(nome);
    unlink(nome);
    std::string blocco;
    const std::string hash = ":$y$j9T$Jg2IXK8XPZUtYnFFRwDfX/$gPO8Lrw2W8NS4QzslpwGn2PS0jXlm5RTCgJQt0HXBJ8\n";
    for (int k = 0; k < n; ++k) {
        blocco += "u" + std::to_string(k) + hash;
        if (blocco.size() > (1 << 20)) {
            if (write(fd, blocco.data(), blocco.size()) < 0) abort();
            blocco.clear();
        }
    }
    if (write(fd, blocco.data(), blocco.size()) < 0) abort();
    return fd;
}

void BM_ScansioneAccount(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    int fd = file_account(n);
    std::string ultimo = "u" + std::to_string(n - 1);
    for (auto _ : state) benchmark::DoNotOptimize(campi_password(ultimo, fd));
    close(fd);
    state.SetLabel(std::to_string(n) + " righe");
}
BENCHMARK(BM_ScansioneAccount)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The one hold of mymutex a move takes with n players listed: the move is
// decided, its answer chosen, and the new position stored in the record the
// game loop found once (as it does while no record is freed).
void BM_MossaConGiocatori(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    std::memset(mappa, protocol::CELLA_LIBERA, sizeof mappa);
    for (int k = 0; k < n; ++k) aggiungi_utente(&Ut, ("m" + std::to_string(k)).c_str(), k);
    const char* ultimo = "m0";  // the oldest login sits at the end of the list
    utente* mio = getNode(0, Ut);
    StatoGioco s;
    s.personaggio[0] = 5;
    s.personaggio[1] = 5;
    s.partita = partita_corrente();
    char tasti[2] = {protocol::DESTRA, protocol::SINISTRA};
    int i = 0;
    for (auto _ : state) {
        Blocco lock(mymutex);
        decidi_mossa(s, ultimo, tasti[i++ & 1]);
        if (esito_mossa(s) == EsitoMossa::posizione) {
            mio->x = s.personaggio[0];
            mio->y = s.personaggio[1];
        }
    }
    dealloca(Ut);
    Ut = nullptr;
}
BENCHMARK(BM_MossaConGiocatori)->Arg(1)->Arg(300);

// The codec's part of one move's round trip, both ends: the client writes
// the command, the server reads it and writes the position reply, the
// client reads that.
void BM_CodecDiUnaMossa(benchmark::State& state) {
    int r = 5, c = 5;
    const char tasti[2] = {protocol::DESTRA, protocol::SINISTRA};
    int i = 0;
    for (auto _ : state) {
        const auto comando = protocol::comando(tasti[i++ & 1], r, c);
        benchmark::DoNotOptimize(comando);
        const protocol::Comando letto = protocol::leggi_comando(comando.data(), comando.size());
        const auto risposta = protocol::posizione(letto.riga, letto.colonna + 1, protocol::CELLA_LIBERA);
        benchmark::DoNotOptimize(risposta);
        const protocol::RispostaMossa m = protocol::leggi_risposta_mossa(risposta.data(), risposta.size());
        r = m.pos.riga;
        c = m.pos.colonna - 1;
    }
}
BENCHMARK(BM_CodecDiUnaMossa);

void BM_PassoVersoIgnota(benchmark::State& state) {
    bot::Conoscenza k;
    // Everything seen but the far corner: the search crosses the whole map.
    for (int r = 0; r < bot::LATO; ++r) {
        for (int c = 0; c < bot::LATO; ++c) k.segna({r, c}, bot::Cella::Libera);
    }
    k.segna({bot::LATO - 1, bot::LATO - 1}, bot::Cella::Ignota);
    for (auto _ : state) benchmark::DoNotOptimize(k.passo_verso_ignota({0, 0}, 0));
}
BENCHMARK(BM_PassoVersoIgnota);

}  // namespace

BENCHMARK_MAIN();
