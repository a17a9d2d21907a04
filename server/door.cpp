#include "door.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <unordered_map>

#include "event_log.h"
#include "lock.h"
#include "world.h"

namespace {

using Orologio = std::chrono::steady_clock;

struct Ingresso {
    Pari pari;
    bool attende = true;
    Orologio::time_point da{};  // since when it waits
};

// The table of the connections at the front desk, read and written only
// with mutex_porta held.
Mutex mutex_porta;
std::unordered_map<int, Ingresso>& ingressi() REQUIRES(mutex_porta) {
    static std::unordered_map<int, Ingresso> m;
    return m;
}

// The waiting connection to close: the longest waiting one of the address
// with the most waiting connections. -1 when none waits.
int scegli_da_chiudere() REQUIRES(mutex_porta) {
    std::unordered_map<ChiaveIndirizzo, std::size_t, HashChiaveIndirizzo> per_indirizzo;
    for (const auto& [fd, i] : ingressi())
        if (i.attende) ++per_indirizzo[i.pari.chiave];
    int scelto = -1;
    std::size_t piu = 0;
    Orologio::time_point da{};
    for (const auto& [fd, i] : ingressi()) {
        if (!i.attende) continue;
        std::size_t n = per_indirizzo[i.pari.chiave];
        if (scelto < 0 || n > piu || (n == piu && i.da < da)) {
            scelto = fd;
            piu = n;
            da = i.da;
        }
    }
    return scelto;
}

void registra_chiusura(const Pari& pari) {
    char data[LUNG_DATA];
    DataNow(data);
    char riga[LUNG_TESTO_INDIRIZZO + LUNG_DATA + 128];
    snprintf(riga, sizeof riga, "Connessione (%s,%d) chiusa per fare posto a nuovi giocatori in data : %s\n",
             pari.testo, pari.porta, data);
    stampaLog(fdlog, riga);
}

}  // namespace

std::size_t alza_limite_descrittori() {
    rlimit l{};
    if (getrlimit(RLIMIT_NOFILE, &l) != 0) return 1024;
    if (l.rlim_cur < l.rlim_max) {
        rlimit alzato = l;
        alzato.rlim_cur = l.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &alzato) == 0) l = alzato;
    }
    return l.rlim_cur == RLIM_INFINITY ? static_cast<std::size_t>(1) << 20 : static_cast<std::size_t>(l.rlim_cur);
}

void porta_entra(int fd, const Pari& pari) {
    Blocco lock(mutex_porta);
    ingressi()[fd] = Ingresso{pari, true, Orologio::now()};
}

void porta_esce(int fd) {
    Blocco lock(mutex_porta);
    ingressi().erase(fd);
}

void porta_in_attesa(int fd, bool attende) {
    Blocco lock(mutex_porta);
    auto it = ingressi().find(fd);
    if (it == ingressi().end()) return;
    it->second.attende = attende;
    if (attende) it->second.da = Orologio::now();
}

bool porta_fai_posto() {
    Ingresso chiuso;
    {
        Blocco lock(mutex_porta);
        int fd = scegli_da_chiudere();
        if (fd < 0) return false;
        chiuso = ingressi()[fd];
        // Shut down, not closed: the descriptor stays its handler's until the
        // handler, whose read now ends, takes it out and closes it, so it can
        // never be reused under anyone's feet. Done under the lock, while the
        // entry, and so the descriptor, surely exists.
        shutdown(fd, SHUT_RDWR);
        ingressi().erase(fd);
    }
    registra_chiusura(chiuso.pari);
    return true;
}

std::size_t porta_aperte() {
    Blocco lock(mutex_porta);
    return ingressi().size();
}
