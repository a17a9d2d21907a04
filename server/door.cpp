#include "door.h"

#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unordered_map>

#include "event_log.h"
#include "formati.h"
#include "lock.h"
#include "metriche.h"
#include "world.h"

namespace {

using Orologio = std::chrono::steady_clock;

struct Ingresso {
    Pari pari;
    bool chiudibile = true;
    Orologio::time_point da{};  // since when it is closable
    // Accepted under pressure from a trusted proxy: the share it may hold,
    // checked once its client's address is known. 0 when there is none to check.
    std::size_t quota_rinviata = 0;
    // From a trusted proxy, its header not read yet: whose connection it is
    // is not known, so it counts for no address, the proxy's included.
    bool da_riconoscere = false;
};

// The table of the connections at the front desk, read and written only
// with mutex_porta held.
Mutex mutex_porta;
std::unordered_map<int, Ingresso>& ingressi() REQUIRES(mutex_porta) {
    static std::unordered_map<int, Ingresso> m;
    return m;
}

// The connections shut down to make room whose handlers have not let their
// descriptors go yet, with when they were shut down.
std::unordered_map<int, Orologio::time_point>& in_chiusura() REQUIRES(mutex_porta) {
    static std::unordered_map<int, Orologio::time_point> m;
    return m;
}

// A handler lets its descriptor go well within this even on a busy machine;
// one that has not by then no longer holds back the making of room.
constexpr auto ATTESA_CHIUSURA = std::chrono::seconds(1);

// Whether a connection still waiting for its PROXY header already has bytes
// to read: its header (or whatever it sent instead) has come, and only its
// handler, not yet run on a busy machine, has not read it. Such a one is
// about to be known and is left alone; only a silent one may be closed.
bool ha_byte(int fd) {
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 && n > 0;
}

// The connection to close: of the closable ones but escluso, the longest
// waiting one of the address that holds the most connections of any kind.
// The connections still waiting for their PROXY header (5 s at most) count
// together, as one address of their own: a flood of silent ones from a
// trusted source goes before the players already in. Of those, only the
// silent ones are closable: one whose header has come is a player about to
// be let in, whichever crowd waits beside it.
// -1 when none is closable.
int scegli_da_chiudere(int escluso) REQUIRES(mutex_porta) {
    std::unordered_map<ChiaveIndirizzo, std::size_t, HashChiaveIndirizzo> per_indirizzo;
    std::size_t da_riconoscere = 0;
    for (const auto& [fd, i] : ingressi()) {
        if (i.da_riconoscere) ++da_riconoscere;
        else ++per_indirizzo[i.pari.chiave];
    }
    int scelto = -1;
    std::size_t piu = 0;
    Orologio::time_point da{};
    for (const auto& [fd, i] : ingressi()) {
        if (!i.chiudibile || fd == escluso || (i.da_riconoscere && ha_byte(fd))) continue;
        const std::size_t n = i.da_riconoscere ? da_riconoscere : per_indirizzo[i.pari.chiave];
        if (scelto < 0 || n > piu || (n == piu && i.da < da)) {
            scelto = fd;
            piu = n;
            da = i.da;
        }
    }
    return scelto;
}

void registra_rifiuto(const Pari& pari) {
    char data[LUNG_DATA];
    DataNow(data);
    char riga[LUNG_TESTO_INDIRIZZO + LUNG_DATA + 128];
    snprintf(riga, sizeof riga, storico::RIFIUTATA_STESSO_INDIRIZZO, pari.testo, pari.porta, data);
    stampaLog(fdlog, riga);
}

void registra_chiusura(const Pari& pari) {
    char data[LUNG_DATA];
    DataNow(data);
    char riga[LUNG_TESTO_INDIRIZZO + LUNG_DATA + 128];
    snprintf(riga, sizeof riga, storico::CHIUSA_PER_POSTO, pari.testo, pari.porta, data);
    stampaLog(fdlog, riga);
}

// How many connections other than fd the key holds.
std::size_t tiene(const ChiaveIndirizzo& chiave, int fd) REQUIRES(mutex_porta) {
    std::size_t n = 0;
    for (const auto& [altro, i] : ingressi())
        if (altro != fd && !i.da_riconoscere && i.pari.chiave == chiave) ++n;
    return n;
}

// How many connections from the proxy at chiave wait for their header.
std::size_t in_attesa_da(const ChiaveIndirizzo& chiave) REQUIRES(mutex_porta) {
    std::size_t n = 0;
    for (const auto& [fd, i] : ingressi())
        if (i.da_riconoscere && i.pari.chiave == chiave) ++n;
    return n;
}

// Of the proxy's connections waiting for their header, the longest waiting
// one that has sent nothing yet; -1 when every one has sent something.
int muto_piu_vecchio(const ChiaveIndirizzo& chiave) REQUIRES(mutex_porta) {
    int scelto = -1;
    Orologio::time_point da{};
    for (const auto& [fd, i] : ingressi()) {
        if (!i.da_riconoscere || !i.chiudibile || i.pari.chiave != chiave || ha_byte(fd)) continue;
        if (scelto < 0 || i.da < da) {
            scelto = fd;
            da = i.da;
        }
    }
    return scelto;
}

// Shuts the registered connection fd down and takes it out; its handler
// closes it. Under the lock, while the entry, and so the descriptor, surely exists.
Ingresso chiudi_per_fare_posto(int fd) REQUIRES(mutex_porta) {
    Ingresso chiuso = ingressi()[fd];
    // Shut down, not closed: the descriptor stays its handler's until the
    // handler, whose read now ends, takes it out and closes it, so it can
    // never be reused under anyone's feet.
    shutdown(fd, SHUT_RDWR);
    ingressi().erase(fd);
    in_chiusura()[fd] = Orologio::now();
    return chiuso;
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

std::size_t porta_quota(std::size_t limite) { return std::max<std::size_t>(16, limite / 16); }

bool porta_entra(int fd, const Pari& pari, bool pressione, std::size_t limite, bool da_riconoscere) {
    bool entra = false;
    int muto = -1;
    Ingresso chiuso;
    {
        Blocco lock(mutex_porta);
        const std::size_t quota = pressione ? porta_quota(limite) : 0;
        // From a trusted proxy, the connections still waiting for their
        // header are held to the share together, for the proxy's address.
        entra = quota == 0 || (da_riconoscere ? in_attesa_da(pari.chiave) : tiene(pari.chiave, fd)) < quota;
        // The share full, the longest silent one of them makes way: a flood
        // of silent connections turns over among itself, while a player
        // accepted a moment before its header came is, by the time it is
        // the oldest, one that has sent it.
        if (!entra && da_riconoscere) {
            muto = muto_piu_vecchio(pari.chiave);
            entra = muto >= 0;
            if (entra) chiuso = chiudi_per_fare_posto(muto);
        }
        if (entra) ingressi()[fd] = Ingresso{pari, true, Orologio::now(), da_riconoscere ? quota : 0, da_riconoscere};
    }
    if (muto >= 0) {
        metriche::chiusura_porta();
        registra_chiusura(chiuso.pari);
    }
    if (entra) return true;
    metriche::rifiuto(metriche::Rifiuto::Porta);
    registra_rifiuto(pari);
    return false;
}

bool porta_riconosci(int fd, const Pari& pari) {
    bool entra = true;
    {
        Blocco lock(mutex_porta);
        auto it = ingressi().find(fd);
        if (it == ingressi().end()) return true;
        it->second.pari = pari;
        it->second.da_riconoscere = false;
        const std::size_t quota = it->second.quota_rinviata;
        it->second.quota_rinviata = 0;
        if (quota == 0) return true;
        if (tiene(pari.chiave, fd) >= quota) {
            ingressi().erase(it);
            entra = false;
        }
    }
    if (!entra) {
        registra_rifiuto(pari);
        return false;
    }
    // Accepted while descriptors ran short, and let in as its client: room
    // is made now, not at the accept, so that a proxied connection that is
    // refused here closes nobody else.
    porta_fai_posto(fd);
    return true;
}

void porta_esce(int fd) {
    Blocco lock(mutex_porta);
    ingressi().erase(fd);
    in_chiusura().erase(fd);
}

bool porta_chiusure_in_corso() {
    Blocco lock(mutex_porta);
    const auto ora = Orologio::now();
    std::erase_if(in_chiusura(), [ora](const auto& c) { return ora - c.second >= ATTESA_CHIUSURA; });
    return !in_chiusura().empty();
}

void porta_chiudibile(int fd, bool chiudibile) {
    Blocco lock(mutex_porta);
    auto it = ingressi().find(fd);
    if (it == ingressi().end() || it->second.chiudibile == chiudibile) return;
    it->second.chiudibile = chiudibile;
    if (chiudibile) it->second.da = Orologio::now();
}

bool porta_fai_posto(int escluso) {
    Ingresso chiuso;
    {
        Blocco lock(mutex_porta);
        int fd = scegli_da_chiudere(escluso);
        if (fd < 0) return false;
        chiuso = chiudi_per_fare_posto(fd);
    }
    metriche::chiusura_porta();
    registra_chiusura(chiuso.pari);
    return true;
}

std::size_t porta_aperte() {
    Blocco lock(mutex_porta);
    return ingressi().size();
}
