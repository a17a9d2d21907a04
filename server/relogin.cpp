/*
 * Turns a login that has already been verified into a keyed digest, and later recognises the same
 * login by recomputing that digest. ricorda_accesso stores the digest of nickname, password and
 * file field; accesso_ricordato rebuilds it for each field it is given and looks for a match. Both
 * go through impronta_accesso, which runs HMAC over the SHA-256 written here, so they agree only
 * because they share the one key held by chiave. A record matches nothing until ricorda_accesso
 * has filled it.
 */
#include "relogin.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must stay between 1 and 31: a shift of a 32-bit value by 32 is undefined.
uint32_t ruota(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Folds one full 64-byte block into h, which carries the state between calls, so blocks must come
// in message order.
void comprimi(uint32_t h[8], const unsigned char blocco[64]) {
    uint32_t w[64];
    // Bytes are read most significant first whatever the host's order: 61 62 63 80 becomes
    // 0x61626380.
    for (int i = 0; i < 16; ++i)
        w[i] = static_cast<uint32_t>(blocco[4 * i]) << 24 | static_cast<uint32_t>(blocco[4 * i + 1]) << 16 |
               static_cast<uint32_t>(blocco[4 * i + 2]) << 8 | blocco[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = ruota(w[i - 15], 7) ^ ruota(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = ruota(w[i - 2], 17) ^ ruota(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
        uint32_t t1 = k + (ruota(e, 6) ^ ruota(e, 11) ^ ruota(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
        uint32_t t2 = (ruota(a, 2) ^ ruota(a, 13) ^ ruota(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The shift runs from k back to a so that each variable takes its neighbour's value from
        // before this round.
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += k;
}

// The secret key of this run: 64 random bytes, drawn once.
const std::string& chiave() {
    // Initialised once even if several threads arrive together; an empty result from a failed draw
    // is kept for the whole run too.
    static std::string k = [] {
        std::string s(64, '\0');
        std::size_t presi = 0;
        while (presi < s.size()) {
            // getrandom may return fewer bytes than asked, so presi marks where the next call
            // continues.
            ssize_t n = getrandom(s.data() + presi, s.size() - presi, 0);
            if (n < 0 && errno == EINTR) continue;
            // Without a random source no digest is trusted: the run's key
            // stays unknowable anyway, since nothing is remembered then.
            if (n <= 0) return std::string();
            presi += static_cast<std::size_t>(n);
        }
        return s;
    }();
    return k;
}

}  // namespace

Impronta sha256(const std::string& dati) {
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::string m = dati;
    uint64_t bit = static_cast<uint64_t>(dati.size()) * 8;
    // Padding always adds the 0x80 byte, then zeros up to 56 modulo 64, leaving 8 bytes for the
    // bit length. A 3-byte input gets 52 zeros and fills one block; a 56-byte input gets 63 and
    // needs two.
    m.push_back(static_cast<char>(0x80));
    while (m.size() % 64 != 56) m.push_back('\0');
    for (int i = 7; i >= 0; --i) m.push_back(static_cast<char>((bit >> (8 * i)) & 0xff));
    for (std::size_t i = 0; i < m.size(); i += 64) comprimi(h, reinterpret_cast<const unsigned char*>(m.data() + i));
    Impronta out{};
    for (std::size_t i = 0; i < 8; ++i)
        for (std::size_t j = 0; j < 4; ++j) out[4 * i + j] = static_cast<unsigned char>(h[i] >> (24 - 8 * j));
    return out;
}

Impronta hmac_sha256(const std::string& chiave_data, const std::string& dati) {
    std::string k = chiave_data;
    // A key over 64 bytes is replaced by its 32-byte digest; shorter ones are only zero-filled,
    // and one of exactly 64, like chiave's, is used unchanged.
    if (k.size() > 64) {
        Impronta corta = sha256(k);
        k.assign(corta.begin(), corta.end());
    }
    k.resize(64, '\0');
    std::string interna(64, '\0'), esterna(64, '\0');
    for (std::size_t i = 0; i < 64; ++i) {
        interna[i] = static_cast<char>(k[i] ^ 0x36);
        esterna[i] = static_cast<char>(k[i] ^ 0x5c);
    }
    Impronta dentro = sha256(interna + dati);
    return sha256(esterna + std::string(dentro.begin(), dentro.end()));
}

Impronta impronta_accesso(const std::string& nick, const std::string& password, const std::string& campo) {
    return hmac_sha256(chiave(), nick + ":" + password + "\n" + campo);
}

void ricorda_accesso(AccessoRicordato& r, const std::string& nick, const std::string& password,
                     const std::string& campo) {
    // With an empty key the record is marked invalid, so accesso_ricordato refuses it before
    // comparing anything.
    r.valido = !chiave().empty();
    r.impronta = impronta_accesso(nick, password, campo);
}

bool accesso_ricordato(const AccessoRicordato& r, const std::string& nick, const std::string& password,
                       const std::vector<std::string>& campi) {
    if (!r.valido) return false;
    bool trovato = false;
    for (const std::string& campo : campi) {
        Impronta ora = impronta_accesso(nick, password, campo);
        unsigned char diff = 0;
        // Differences are gathered over all 32 bytes with no early exit, so the time does not show
        // where the first mismatch lies; diff stays 0 only if every byte agrees.
        for (std::size_t i = 0; i < ora.size(); ++i) diff |= static_cast<unsigned char>(ora[i] ^ r.impronta[i]);
        trovato = trovato || diff == 0;
    }
    return trovato;
}
