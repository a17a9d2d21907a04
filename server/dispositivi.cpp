/*
 * Maps each nickname to the digests of its tokens. gettone_valido only looks, gettone_revoca
 * removes, and gettone_nuovo swaps the old token for a new one in a single hold of the lock, so no
 * other thread sees the account between the two. Malformed tokens are turned away before any
 * hashing or locking.
 */
#include "dispositivi.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <unordered_map>
#include <vector>

#include "relogin.h"

namespace {

using Orologio = std::chrono::steady_clock;

struct Dispositivi {
    std::vector<Impronta> impronte;  // oldest first
    // Set only when a token is issued; a validity check does not refresh it, so eviction goes by
    // the last issue.
    Orologio::time_point ultimo_uso{};
};

// The tables, read and written only with mutex_dispositivi held. Hashing is
// done before it is taken.
Mutex mutex_dispositivi;
std::unordered_map<std::string, Dispositivi>& tabella() REQUIRES(mutex_dispositivi) {
    static std::unordered_map<std::string, Dispositivi> t;
    return t;
}

// Differences are gathered over the whole digest, with no early exit, so the time taken does not
// tell where two digests part.
bool uguali(const Impronta& a, const Impronta& b) {
    unsigned char diversi = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diversi |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diversi == 0;
}

// Takes out the token of that digest; true when it was there.
bool togli(Dispositivi& d, const Impronta& h) {
    bool c_era = false;
    for (auto it = d.impronte.begin(); it != d.impronte.end();) {
        if (uguali(*it, h)) {
            // erase returns the next element, so advancing here as well would skip one.
            it = d.impronte.erase(it);
            c_era = true;
        } else {
            ++it;
        }
    }
    return c_era;
}

// The least recently used account goes when the table is full.
void fai_posto() REQUIRES(mutex_dispositivi) {
    auto& t = tabella();
    if (t.size() < MAX_ACCOUNT_CON_GETTONI) return;
    // The table is not empty here, so min_element finds an entry; the scan is linear but runs only
    // when the table is full.
    auto vecchio = std::min_element(
        t.begin(), t.end(), [](const auto& a, const auto& b) { return a.second.ultimo_uso < b.second.ultimo_uso; });
    t.erase(vecchio);
}

std::string casuale_esadecimale() {
    std::array<unsigned char, LUNG_GETTONE / 2> byte{};
    std::size_t presi = 0;
    while (presi < byte.size()) {
        ssize_t n = getrandom(byte.data() + presi, byte.size() - presi, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return "";
        presi += static_cast<std::size_t>(n);
    }
    static const char cifre[] = "0123456789abcdef";
    std::string s;
    for (unsigned char b : byte) {
        // High half first: byte 0xa7 becomes "a7".
        s += cifre[b >> 4];
        s += cifre[b & 15];
    }
    return s;
}

}  // namespace

bool forma_gettone(const std::string& testo) {
    return testo.size() == LUNG_GETTONE && std::all_of(testo.begin(), testo.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

bool gettone_valido(const std::string& nick, const std::string& gettone) {
    if (!forma_gettone(gettone)) return false;
    const Impronta h = sha256(gettone);
    Blocco lock(mutex_dispositivi);
    auto it = tabella().find(nick);
    if (it == tabella().end()) return false;
    bool trovato = false;
    // uguali stands before the || so that it runs for every digest, even after a match.
    for (const Impronta& x : it->second.impronte) trovato = uguali(x, h) || trovato;
    return trovato;
}

void gettone_revoca(const std::string& nick, const std::string& gettone) {
    if (!forma_gettone(gettone)) return;
    const Impronta h = sha256(gettone);
    Blocco lock(mutex_dispositivi);
    auto it = tabella().find(nick);
    if (it == tabella().end()) return;
    togli(it->second, h);
    // An account with no tokens left is dropped, so it takes no place in the limited table.
    if (it->second.impronte.empty()) tabella().erase(it);
}

std::string gettone_nuovo(const std::string& nick, const std::string& vecchio) {
    std::string nuovo = casuale_esadecimale();
    // Nothing has been touched yet, so when the random source fails the old token stays valid.
    if (nuovo.empty()) return nuovo;
    const Impronta h = sha256(nuovo);
    const bool con_vecchio = forma_gettone(vecchio);
    const Impronta hv = con_vecchio ? sha256(vecchio) : Impronta{};
    Blocco lock(mutex_dispositivi);
    // Room is made only for a new nickname, and before the reference d is taken, so the eviction
    // cannot remove the entry in use.
    if (tabella().find(nick) == tabella().end()) fai_posto();
    Dispositivi& d = tabella()[nick];
    // The old token goes before the limit is checked: with 8 stored, removing it leaves 7 and the
    // new one fits, while without a match the oldest is dropped instead.
    if (con_vecchio) togli(d, hv);
    if (d.impronte.size() >= GETTONI_PER_ACCOUNT) d.impronte.erase(d.impronte.begin());
    d.impronte.push_back(h);
    d.ultimo_uso = Orologio::now();
    return nuovo;
}
