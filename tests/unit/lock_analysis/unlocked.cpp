// The twin of locked.cpp with each use gone wrong; every line marked
// "atteso:" must draw that diagnostic from clang's analysis. The formatter
// leaves it alone, since each mark must stay on the line of its use.
// clang-format off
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

int letto_senza_lock() { return contatore; }  // atteso: reading variable 'contatore' requires holding mutex 'lucchetto'

void scritto_senza_lock() { contatore = 1; }  // atteso: writing variable 'contatore' requires holding mutex 'lucchetto'

void puntato_senza_lock() { *puntato = 1; }  // atteso: writing the value pointed to by 'puntato' requires holding mutex 'lucchetto'

void chiamata_senza_lock() { aumenta(); }  // atteso: calling function 'aumenta' requires holding mutex 'lucchetto'

int chiamata_col_lock() {
    Blocco lock(lucchetto);
    return prendi();  // atteso: cannot call function 'prendi' while mutex 'lucchetto' is held
}

void attesa_senza_requires() {
    Blocco lock(lucchetto);
    lock.attendi_per(campana, std::chrono::milliseconds(1),
                     [] { return contatore > 0; });  // atteso: reading variable 'contatore' requires holding mutex 'lucchetto'
}

void preso_e_mai_lasciato() {
    prendi_a_mano();
}  // atteso: mutex 'lucchetto' is still held at the end of function

void lasciato_senza_prenderlo() { lascia_a_mano(); }  // atteso: releasing mutex 'lucchetto' that was not held

void fuori_dal_blocco() {
    { Blocco lock(lucchetto); }
    ++contatore;  // atteso: writing variable 'contatore' requires holding mutex 'lucchetto'
}

}  // namespace

int main() {
    letto_senza_lock();
    scritto_senza_lock();
    puntato_senza_lock();
    chiamata_senza_lock();
    chiamata_col_lock();
    attesa_senza_requires();
    preso_e_mai_lasciato();
    lasciato_senza_prenderlo();
    fuori_dal_blocco();
    return 0;
}
// clang-format on
