/*
 * Turns a directory of recordings into a bounded list ordered by name, and a name into a start
 * time and match number. elenca_registrazioni reads the directory once, cuts the extension off a
 * name and hands the rest to leggi_id_registrazione, whose answer can filter the file out before
 * it costs a stat or a place in the list. Nothing is kept between calls, and the directory handle
 * is closed by Cartella on every way out.
 */
#include "archivio.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <map>

namespace protocol {

namespace {

struct Cartella {
    DIR* d;
    ~Cartella() {
        if (d != nullptr) closedir(d);
    }
};

// n digits of s from i, as a number; -1 when they are not all digits.
long cifre(std::string_view s, std::size_t i, std::size_t n) {
    // Does not check the length of s: the caller makes sure that i + n is within it.
    long v = 0;
    for (std::size_t k = i; k < i + n; ++k) {
        if (s[k] < '0' || s[k] > '9') return -1;
        v = v * 10 + (s[k] - '0');
    }
    return v;
}

}  // namespace

bool leggi_id_registrazione(std::string_view id, long& partita, long& inizio) {
    // The length is tested first, since the indexing here and in cifre relies on it.
    if (id.size() != LUNG_ID_REGISTRAZIONE || id[8] != '-' || id[15] != '-') return false;
    const long data = cifre(id, 0, 8), ora = cifre(id, 9, 6), numero = cifre(id, 16, 6);
    if (data < 0 || ora < 0 || numero < 0) return false;
    std::tm t{};
    // For a date of 20270103, data / 10000 is 2027, data / 100 % 100 is 1 and data % 100 is 3; tm
    // counts years from 1900 and months from 0.
    t.tm_year = static_cast<int>(data / 10000) - 1900;
    t.tm_mon = static_cast<int>(data / 100 % 100) - 1;
    t.tm_mday = static_cast<int>(data % 100);
    t.tm_hour = static_cast<int>(ora / 10000);
    t.tm_min = static_cast<int>(ora / 100 % 100);
    t.tm_sec = static_cast<int>(ora % 100);
    if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_mday > 31 || t.tm_hour > 23 || t.tm_min > 59 ||
        t.tm_sec > 60)
        return false;
    // The two results are written only here, so a refused id leaves the caller's values untouched.
    partita = numero;
    inizio = static_cast<long>(timegm(&t));
    return true;
}

std::vector<FileArchivio> elenca_registrazioni(const std::string& cartella, std::size_t massimo, bool solo_validi) {
    // Kept sorted by name as they are read, the oldest dropped past the
    // bound: a directory of any size costs at most `massimo` entries.
    std::map<std::string, FileArchivio> trovati;
    Cartella c{opendir(cartella.c_str())};
    while (c.d != nullptr && massimo > 0) {
        const dirent* e = readdir(c.d);
        if (e == nullptr) break;
        const std::string_view nome = e->d_name;
        const std::size_t n = ESTENSIONE_REGISTRAZIONE.size();
        if (nome.size() <= n || nome.substr(nome.size() - n) != ESTENSIONE_REGISTRAZIONE) continue;
        FileArchivio f;
        f.id.assign(nome.substr(0, nome.size() - n));
        f.valido = leggi_id_registrazione(f.id, f.partita, f.inizio);
        if (solo_validi && !f.valido) continue;
        struct stat st {};
        // With AT_SYMLINK_NOFOLLOW a link is seen as a link, and S_ISREG then drops it whatever it
        // points to.
        if (fstatat(dirfd(c.d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        f.byte = static_cast<long long>(st.st_size);
        std::string chiave = f.id;
        trovati.emplace(std::move(chiave), std::move(f));
        // The first key is the lowest name: with massimo 2, a third name pushes out the smallest
        // of the three, which may be the one just added.
        if (trovati.size() > massimo) trovati.erase(trovati.begin());
    }
    std::vector<FileArchivio> out;
    out.reserve(trovati.size());
    for (auto& [nome, f] : trovati) out.push_back(std::move(f));
    return out;
}

}  // namespace protocol
