#include "casuale.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <random>

#include "lock.h"

namespace {

// A generator with a large state, seeded in full: a player who sees where
// some things landed cannot work back to the seed and the rest of the map.
Mutex mutex_generatore;
std::mt19937 generatore GUARDED_BY(mutex_generatore);
bool seminato GUARDED_BY(mutex_generatore) = false;

constexpr std::size_t PAROLE_SEME = 8;

// Fills the seed words from getrandom; falls back to std::random_device on a
// kernel without it.
void parole_casuali(uint32_t (&parole)[PAROLE_SEME]) {
    std::size_t letti = 0;
    auto* byte = reinterpret_cast<unsigned char*>(parole);
    while (letti < sizeof parole) {
        ssize_t n = getrandom(byte + letti, sizeof parole - letti, 0);
        if (n > 0) {
            letti += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            std::random_device dispositivo;
            for (uint32_t& p : parole) p = dispositivo();
            return;
        }
    }
}

void semina_da_sistema() REQUIRES(mutex_generatore) {
    uint32_t parole[PAROLE_SEME];
    parole_casuali(parole);
    std::seed_seq seme(std::begin(parole), std::end(parole));
    generatore.seed(seme);
    seminato = true;
}

}  // namespace

void semina_casuale() {
    Blocco lock(mutex_generatore);
    semina_da_sistema();
}

void semina_fissa(uint32_t seme) {
    Blocco lock(mutex_generatore);
    generatore.seed(seme);
    seminato = true;
}

int estrai_coordinata() {
    Blocco lock(mutex_generatore);
    if (!seminato) semina_da_sistema();
    return static_cast<int>(generatore() % 19);
}
