/*
 * Supplies the bots' password from a file, creating that file with a random password if it is
 * missing. A new file goes through the same opening, checks and parsing as an old one. The checks
 * use the open descriptor rather than the path, so they concern the very file that is then read.
 * The caller's password is assigned only on success.
 */
#include "segreto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace bot {

namespace {

constexpr std::size_t LUNG_PASSWORD = 24;
constexpr std::size_t LUNG_MAX_FILE = 256;

// Closes the descriptor when it goes out of scope.
struct Descrittore {
    int fd;
    ~Descrittore() {
        if (fd >= 0) close(fd);
    }
};

bool fallito(std::string* errore, const std::string& perche) {
    if (errore) *errore = perche;
    return false;
}

bool crea(const std::string& percorso, std::string* errore) {
    // O_EXCL makes this fail rather than overwrite an existing file, and the mode given at
    // creation leaves no moment when others could open it.
    Descrittore d{open(percorso.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (d.fd < 0) {
        // Made by someone else in the meantime: it is read like any other.
        if (errno == EEXIST) return true;
        return fallito(errore, percorso + ": " + std::strerror(errno));
    }
    const std::string riga = password_casuale() + "\n";
    if (write(d.fd, riga.data(), riga.size()) != static_cast<ssize_t>(riga.size()) || fsync(d.fd) != 0) {
        // A partly written file would be taken as the password by the next run, so it is removed.
        unlink(percorso.c_str());
        return fallito(errore, percorso + ": " + std::strerror(errno));
    }
    return true;
}

// The password is the first line: printable ASCII, no blanks.
bool valida(const std::string& p) {
    // The 200 limit stays below LUNG_MAX_FILE, so a line cut off by the read is too long to pass.
    if (p.empty() || p.size() > 200) return false;
    for (unsigned char c : p)
        if (c <= ' ' || c >= 0x7f) return false;
    return true;
}

}  // namespace

std::string password_casuale() {
    static constexpr char ALFABETO[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device fonte;
    // sizeof counts the closing NUL: 57 characters give 58, so the last index is 56.
    std::uniform_int_distribution<std::size_t> scelta(0, sizeof ALFABETO - 2);
    std::string p;
    for (std::size_t i = 0; i < LUNG_PASSWORD; ++i) p.push_back(ALFABETO[scelta(fonte)]);
    return p;
}

bool password_da_file(const std::string& percorso, std::string& password, std::string* errore) {
    Descrittore d{open(percorso.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (d.fd < 0 && errno == ENOENT) {
        if (!crea(percorso, errore)) return false;
        d.fd = open(percorso.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    // A symbolic link as the last path component also ends here, because of O_NOFOLLOW.
    if (d.fd < 0) return fallito(errore, percorso + ": " + std::strerror(errno));
    struct stat st {};
    if (fstat(d.fd, &st) != 0) return fallito(errore, percorso + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fallito(errore, percorso + ": non è un file regolare");
    if (st.st_uid != geteuid()) return fallito(errore, percorso + ": appartiene a un altro utente");
    // The mask keeps the group and other bits: 0640 leaves 040 and is refused, 0600 leaves 0.
    if ((st.st_mode & 077) != 0)
        return fallito(errore, percorso + ": altri utenti possono leggerlo o scriverlo (chmod 600 " + percorso + ")");
    char buffer[LUNG_MAX_FILE + 1];
    ssize_t letti = read(d.fd, buffer, LUNG_MAX_FILE);
    if (letti < 0) return fallito(errore, percorso + ": " + std::strerror(errno));
    std::string testo(buffer, static_cast<std::size_t>(letti));
    // Without a newline find returns npos and the whole text is taken; an empty file gives an
    // empty string, which valida refuses.
    std::string prima = testo.substr(0, testo.find('\n'));
    if (!valida(prima)) return fallito(errore, percorso + ": nessuna password valida nella prima riga");
    password = prima;
    return true;
}

}  // namespace bot
