#include "threads.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>

namespace {

// Every handler's buffers fit many times over; untouched pages cost no memory.
constexpr size_t STACK_THREAD = 512 * 1024;

// glibc gives each new thread that allocates an arena of its own, up to
// eight per core: with a thread per connection that is a hundred arenas and
// more, each a 64 MiB reservation. Measured with 300 players moving, the
// server answered a third fewer moves per second that way than with a few
// arenas, even though no move allocates: the per-thread caches serve the
// small allocations of logins without taking an arena's lock, so a few
// arenas shared by all cost nothing measurable.
constexpr int ARENE_MALLOC = 2;

// Restores the calling thread's signal mask when it goes out of scope.
class MascheraSegnali {
 public:
    explicit MascheraSegnali(int segnale) {
        sigset_t blocca;
        sigemptyset(&blocca);
        sigaddset(&blocca, segnale);
        pthread_sigmask(SIG_BLOCK, &blocca, &vecchia_);
    }
    ~MascheraSegnali() { pthread_sigmask(SIG_SETMASK, &vecchia_, nullptr); }
    MascheraSegnali(const MascheraSegnali&) = delete;
    MascheraSegnali& operator=(const MascheraSegnali&) = delete;

 private:
    sigset_t vecchia_;
};

}  // namespace

bool avvia_thread_staccato(void* (*fn)(void*), void* arg) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, STACK_THREAD);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // The new thread inherits the mask in force while it is created.
    MascheraSegnali maschera(SIGINT);
    pthread_t tred;
    int esito = pthread_create(&tred, &attr, fn, arg);
    pthread_attr_destroy(&attr);
    return esito == 0;
}

void limita_arene_malloc() {
#ifdef M_ARENA_MAX
    mallopt(M_ARENA_MAX, ARENE_MALLOC);
#endif
}
