/*
 * Draws the key, writes it out as hex and only then keeps it in memory, where later requests are
 * compared with it. The file must be in place first: a failed draw or write leaves the stored key
 * as it was, empty at startup, and an empty key matches nothing.
 */
#include "chiave_feed.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "password_hash.h"

namespace {

constexpr std::string_view PREFISSO = "chiave ";
constexpr std::size_t BYTE_CHIAVE = 32;

// The key as the file and the request hold it; empty until drawn. Written
// once by the main thread before any connection is accepted.
std::string& testo_chiave() {
    static std::string k;
    return k;
}

bool estrai(unsigned char* byte, std::size_t n) {
    std::size_t presi = 0;
    while (presi < n) {
        ssize_t letti = getrandom(byte + presi, n - presi, 0);
        if (letti < 0 && errno == EINTR) continue;
        if (letti <= 0) return false;
        presi += static_cast<std::size_t>(letti);
    }
    return true;
}

bool scrivi_file(const std::string& riga) {
    const std::string provvisorio = std::string(FILE_CHIAVE_FEED) + ".nuova";
    // A leftover temporary file would make the O_EXCL open below fail.
    unlink(provvisorio.c_str());
    int fd = open(provvisorio.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // A short write counts as a failure, so the rename never installs a truncated key.
    bool ok = write(fd, riga.data(), riga.size()) == static_cast<ssize_t>(riga.size());
    ok = close(fd) == 0 && ok;
    if (ok) ok = rename(provvisorio.c_str(), FILE_CHIAVE_FEED) == 0;
    if (!ok) unlink(provvisorio.c_str());
    return ok;
}

}  // namespace

bool crea_chiave_feed() {
    unsigned char byte[BYTE_CHIAVE];
    if (!estrai(byte, sizeof byte)) return false;
    std::string k;
    char cifre[3];
    for (unsigned char b : byte) {
        std::snprintf(cifre, sizeof cifre, "%02x", b);
        k += cifre;
    }
    if (!scrivi_file(k + "\n")) return false;
    testo_chiave() = k;
    return true;
}

bool chiave_feed_giusta(std::string_view dopo) {
    const std::string& k = testo_chiave();
    // An empty key would pass the length check below and leave two empty strings to compare.
    if (k.empty() || dopo.substr(0, PREFISSO.size()) != PREFISSO) return false;
    dopo.remove_prefix(PREFISSO.size());
    if (dopo.size() < k.size()) return false;
    // Only as many characters as the key has are compared; whatever follows them is ignored.
    return uguali_tempo_costante(std::string(dopo.substr(0, k.size())), k);
}
