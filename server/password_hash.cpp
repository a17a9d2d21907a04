#include "password_hash.h"

#include <crypt.h>

#include <algorithm>
#include <semaphore>
#include <thread>

namespace {

// At most this many hashes run at once; the others wait their turn. Half
// the cores at most, so the game keeps the rest, and never more than two,
// since each hash works in a 16 MiB region of its own.
std::counting_semaphore<2>& posti_hash() {
    static std::counting_semaphore<2> posti(
        static_cast<std::ptrdiff_t>(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 2u)));
    return posti;
}

struct TurnoHash {
    TurnoHash() { posti_hash().acquire(); }
    ~TurnoHash() { posti_hash().release(); }
    TurnoHash(const TurnoHash&) = delete;
    TurnoHash& operator=(const TurnoHash&) = delete;
};

}  // namespace

std::string hash_password(const std::string& password) {
    char sale[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn("$y$", 0, nullptr, 0, sale, sizeof sale) == nullptr) return "";
    TurnoHash turno;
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
    TurnoHash turno;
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
