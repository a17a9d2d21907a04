// Every use of the lock annotations done right: clang's analysis, as an
// error, must accept this file, and so must a compiler without it.
#include <chrono>
#include <condition_variable>

#include "lock.h"

namespace {

Mutex lucchetto;
std::condition_variable campana;
int contatore GUARDED_BY(lucchetto) = 0;
int* puntato PT_GUARDED_BY(lucchetto) = nullptr;

void aumenta() REQUIRES(lucchetto) { ++contatore; }

int prendi() EXCLUDES(lucchetto) {
    Blocco lock(lucchetto);
    return contatore;
}

void prendi_a_mano() ACQUIRE(lucchetto) { lucchetto.lock(); }
void lascia_a_mano() RELEASE(lucchetto) { lucchetto.unlock(); }

}  // namespace

int main() {
    {
        Blocco lock(lucchetto);
        aumenta();
        if (puntato != nullptr) *puntato = contatore;
        lock.attendi_per(campana, std::chrono::milliseconds(1), []() REQUIRES(lucchetto) { return contatore > 0; });
        lock.attendi_fino(campana, std::chrono::steady_clock::now(),
                          []() REQUIRES(lucchetto) { return contatore > 0; });
    }
    prendi_a_mano();
    aumenta();
    lascia_a_mano();
    return prendi() == 2 ? 0 : 1;
}
