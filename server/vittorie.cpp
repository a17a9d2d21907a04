/*
 * Counts victories by nickname and ranks them. A detached thread reads the log once and adds its
 * totals to the same map that live victories go into, so the two may overlap in time. Each change
 * also raises a version number, readable without the lock, and a flag tells when the load has
 * ended.
 */
#include "vittorie.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "righe.h"
#include "storico.h"
#include "threads.h"

namespace {

struct Conto {
    long tesoro = 0;
    long tempo = 0;
};

// The standings, read and written only with mutex_vittorie held. It may be
// taken with mymutex held (a victory is counted where it is logged), never
// the other way round.
Mutex mutex_vittorie;
std::unordered_map<std::string, Conto>& conti() REQUIRES(mutex_vittorie) {
    static std::unordered_map<std::string, Conto> m;
    return m;
}
std::atomic<unsigned long> versione{0};
std::atomic<bool> caricate{false};

struct Lettura {
    int fd;
    std::size_t limite;
};

// Adds instead of assigning, so victories counted while the log was being read are kept; merging
// the same log twice would double its counts.
void unisci(const storico::Storico& s) EXCLUDES(mutex_vittorie) {
    Blocco lock(mutex_vittorie);
    for (const auto& [nick, n] : s.vittorie_tesoro_di) conti()[nick].tesoro += n;
    for (const auto& [nick, n] : s.vittorie_tempo_di) conti()[nick].tempo += n;
    versione.fetch_add(1, std::memory_order_relaxed);
}

void* leggi_log(void* arg) {
    Lettura* l = static_cast<Lettura*>(arg);
    {
        storico::Storico s;
        storico::LettoreRighe lettore(l->fd, l->limite);
        storico::Riga riga;
        while (lettore.prossima(riga) == storico::LettoreRighe::Esito::Riga) s.aggiungi(riga);
        unisci(s);
    }
    close(l->fd);
    delete l;
    // Set after the merge, so whoever sees true finds the log's counts in the map.
    caricate.store(true);
    return nullptr;
}

// More victories first, then more by treasure: 3+1 comes before 2+2. The nickname settles full
// ties, which keeps the order repeatable.
bool prima(const protocol::VoceClassifica& a, const protocol::VoceClassifica& b) {
    long va = a.tesoro + a.tempo, vb = b.tesoro + b.tempo;
    if (va != vb) return va > vb;
    if (a.tesoro != b.tesoro) return a.tesoro > b.tesoro;
    return a.nick < b.nick;
}

}  // namespace

// Takes over fd and closes it on every path. A failed load also sets caricate, which means
// finished, not successful.
void vittorie_carica(int fd) {
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
        if (fd >= 0) close(fd);
        caricate.store(true);
        return;
    }
    auto* l = new Lettura{fd, static_cast<std::size_t>(st.st_size)};
    // Without a thread the caller reads the log itself and waits; leggi_log frees l either way.
    if (!avvia_thread_staccato(leggi_log, l)) leggi_log(l);
}

void vittorie_aggiungi(const char* nick_log, protocol::Modo modo) {
    if (modo == protocol::Modo::Nessuno) return;
    Blocco lock(mutex_vittorie);
    Conto& c = conti()[nick_log];
    if (modo == protocol::Modo::Tesoro) ++c.tesoro;
    else ++c.tempo;
    versione.fetch_add(1, std::memory_order_relaxed);
}

unsigned long vittorie_versione() { return versione.load(std::memory_order_relaxed); }

bool vittorie_caricate() { return caricate.load(); }

void vittorie_migliori(std::size_t n, std::vector<protocol::VoceClassifica>& voci, long& totale) {
    voci.clear();
    // The nicknames are copied out in one hold and ranked after it.
    {
        Blocco lock(mutex_vittorie);
        totale = 0;
        voci.reserve(conti().size());
        for (const auto& [nick, c] : conti()) {
            if (c.tesoro + c.tempo == 0) continue;
            ++totale;
            voci.push_back({nick, c.tesoro, c.tempo});
        }
    }
    // totale still counts every nickname with a victory, even when fewer are returned.
    std::size_t k = std::min(n, voci.size());
    std::partial_sort(voci.begin(), voci.begin() + static_cast<std::ptrdiff_t>(k), voci.end(), prima);
    voci.resize(k);
}
