#include "password_hash.h"

#include <crypt.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// At most this many hashes run at once. Half the cores at most, so the game
// keeps the rest, and never more than two, since each hash works in a
// 16 MiB region of its own.
int posti_iniziali() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 2u)); }

// Requests that may wait for a place, and how long each may wait: beyond
// either, the request is refused without hashing, so a flood can never
// build a queue that makes everyone's login slow.
constexpr int CODA_MASSIMA = 32;
constexpr auto ATTESA_MASSIMA = 2s;

struct Posti {
    std::mutex m;
    std::condition_variable libero;
    int liberi = posti_iniziali();
    int in_coda = 0;
};

Posti& posti() {
    static Posti p;
    return p;
}

// Places held by this thread: a hash inside a request that already holds
// its place needs no second one.
thread_local int posti_tenuti = 0;

}  // namespace

PostoHash::PostoHash() {
    if (posti_tenuti > 0) {
        ++posti_tenuti;
        preso_ = true;
        return;
    }
    Posti& p = posti();
    std::unique_lock<std::mutex> lock(p.m);
    if (p.liberi == 0) {
        if (p.in_coda >= CODA_MASSIMA) return;
        ++p.in_coda;
        bool ok = p.libero.wait_for(lock, ATTESA_MASSIMA, [&p] { return p.liberi > 0; });
        --p.in_coda;
        if (!ok) return;
    }
    --p.liberi;
    ++posti_tenuti;
    preso_ = true;
}

PostoHash::~PostoHash() {
    if (!preso_) return;
    if (--posti_tenuti > 0) return;
    Posti& p = posti();
    {
        std::lock_guard<std::mutex> lock(p.m);
        ++p.liberi;
    }
    p.libero.notify_one();
}

std::string hash_password(const std::string& password) {
    char sale[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn("$y$", 0, nullptr, 0, sale, sizeof sale) == nullptr) return "";
    PostoHash posto;
    if (!posto.preso()) return "";
    crypt_data dati{};
    const char* h = crypt_rn(password.c_str(), sale, &dati, sizeof dati);
    if (h == nullptr || h[0] == '*') return "";
    return h;
}

bool verifica_hash(const std::string& campo, const std::string& password, bool& riconosciuto) {
    riconosciuto = false;
    // Only fields that name a method are hashes: a clear password that looks
    // like an old two-character salt must stay a clear password.
    if (campo.empty() || campo[0] != '$') return false;
    PostoHash posto;
    if (!posto.preso()) {
        // Refused as a wrong password: the field must never be taken for a
        // clear password just because it could not be checked.
        riconosciuto = true;
        return false;
    }
    crypt_data dati{};
    const char* h = crypt_rn(password.c_str(), campo.c_str(), &dati, sizeof dati);
    if (h == nullptr || h[0] == '*') return false;
    riconosciuto = true;
    return uguali_tempo_costante(h, campo);
}

bool uguali_tempo_costante(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}
