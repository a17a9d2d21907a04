/*
 * Counts rings under a private lock and wakes all waiters; a caller passes the count it read
 * earlier, so a ring since then ends the wait at once.
 */
#include "campanello.h"

#include <condition_variable>

namespace {

Mutex mutex_campanello;
std::condition_variable campanello;
unsigned squilli GUARDED_BY(mutex_campanello) = 0;

}  // namespace

void suona_campanello() {
    {
        Blocco lock(mutex_campanello);
        ++squilli;
    }
    campanello.notify_all();
}

unsigned squilli_campanello() {
    Blocco lock(mutex_campanello);
    return squilli;
}

void attendi_campanello(unsigned visto, std::chrono::milliseconds limite) {
    Blocco lock(mutex_campanello);
    lock.attendi_per(campanello, limite, [visto]() REQUIRES(mutex_campanello) { return squilli != visto; });
}
