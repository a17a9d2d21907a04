// The server's mutex and scoped lock, annotated so that clang's thread-safety
// analysis (-Wthread-safety) checks at compile time which lock guards each
// shared variable and which lock a function expects held or not held. On a
// compiler without the attributes (g++) the annotations expand to nothing
// and the types behave as std::mutex and a lock on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__has_attribute)
#if __has_attribute(capability)
#define ATTRIBUTO_LOCK(x) __attribute__((x))
#endif
#endif
#ifndef ATTRIBUTO_LOCK
#define ATTRIBUTO_LOCK(x)
#endif

// A type whose objects are locks.
#define CAPABILITY(nome) ATTRIBUTO_LOCK(capability(nome))
// A type whose objects hold a lock for their lifetime.
#define SCOPED_CAPABILITY ATTRIBUTO_LOCK(scoped_lockable)
// A variable (or member) read and written only with the lock held.
#define GUARDED_BY(lock) ATTRIBUTO_LOCK(guarded_by(lock))
// A pointer whose pointee is read and written only with the lock held.
#define PT_GUARDED_BY(lock) ATTRIBUTO_LOCK(pt_guarded_by(lock))
// A function called only with the locks held.
#define REQUIRES(...) ATTRIBUTO_LOCK(requires_capability(__VA_ARGS__))
// A function called only with the locks not held (it takes them itself, or
// does what must never happen under them).
#define EXCLUDES(...) ATTRIBUTO_LOCK(locks_excluded(__VA_ARGS__))
// A function that takes the locks and returns with them held.
#define ACQUIRE(...) ATTRIBUTO_LOCK(acquire_capability(__VA_ARGS__))
// A function that lets the locks go.
#define RELEASE(...) ATTRIBUTO_LOCK(release_capability(__VA_ARGS__))

class Blocco;

// A thread that finds a lock taken tries it again a few times, with a
// pause that doubles between tries (1, 2, 4, ... 64 pause instructions, a few
// microseconds in all), before it sleeps on it. A hold of mymutex lasts well
// under a microsecond, so the lock is usually free again within the tries;
// sleeping instead costs a futex wait, two context switches and a wake-up
// call by the holder. The doubling keeps the waiting threads from pulling
// the lock's cache line away from the holder at every turn.
inline constexpr int PAUSE_MASSIME_TRA_TENTATIVI = 64;

inline void pausa_cpu() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Takes m: the tries above, then the sleeping acquisition.
inline std::mutex& acquisisci(std::mutex& m) {
    for (int pause = 1; pause <= PAUSE_MASSIME_TRA_TENTATIVI; pause *= 2) {
        if (m.try_lock()) return m;
        for (int i = 0; i < pause; ++i) pausa_cpu();
    }
    m.lock();
    return m;
}

// A mutex the analysis knows: std::mutex with annotated lock and unlock. It
// is meant to be held through a Blocco; lock and unlock are there for the
// few places that need them as a pair.
class CAPABILITY("mutex") Mutex {
 public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { acquisisci(m_); }
    void unlock() RELEASE() { m_.unlock(); }

 private:
    friend class Blocco;
    std::mutex m_;
};

// Holds a Mutex from its construction to the end of its scope. A wait on a
// condition variable lets the mutex go while it sleeps and holds it again
// before it returns, so the caller holds it throughout as far as the
// analysis is concerned; the predicate is always called with it held.
class SCOPED_CAPABILITY Blocco {
 public:
    explicit Blocco(Mutex& m) ACQUIRE(m) : lock_(acquisisci(m.m_), std::adopt_lock) {}
    ~Blocco() RELEASE() {}
    Blocco(const Blocco&) = delete;
    Blocco& operator=(const Blocco&) = delete;

    // Sleeps on cv until pronta() holds or the time is up; returns pronta().
    template <typename Rep, typename Period, typename Pronta>
    bool attendi_per(std::condition_variable& cv, std::chrono::duration<Rep, Period> durata, Pronta pronta) {
        return cv.wait_for(lock_, durata, pronta);
    }
    template <typename Clock, typename Duration, typename Pronta>
    bool attendi_fino(std::condition_variable& cv, std::chrono::time_point<Clock, Duration> limite, Pronta pronta) {
        return cv.wait_until(lock_, limite, pronta);
    }

 private:
    std::unique_lock<std::mutex> lock_;
};
