#include "gettoni.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace tesoro {

namespace {

// A descriptor closed when it goes out of scope.
class Fd {
 public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

 private:
    int fd_;
};

// One line of the file: "<token> <port> <host> <nickname>".
struct Voce {
    std::string gettone;
    std::uint16_t porta = 0;
    std::string host;
    std::string nick;
};

constexpr std::size_t MAX_HOST = 255;
constexpr std::size_t MAX_NICK = 511;

bool hostAccettabile(std::string_view host) {
    if (host.empty() || host.size() > MAX_HOST) return false;
    for (const char c : host)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
    return true;
}

bool nickAccettabile(std::string_view nick) {
    if (nick.empty() || nick.size() > MAX_NICK) return false;
    for (const char c : nick)
        if (c == '\n' || c == '\r' || c == '\0') return false;
    return true;
}

bool leggiPorta(std::string_view testo, std::uint16_t& porta) {
    if (testo.empty() || testo.size() > 5 || testo[0] == '0') return false;
    unsigned valore = 0;
    for (const char c : testo) {
        if (c < '0' || c > '9') return false;
        valore = valore * 10 + static_cast<unsigned>(c - '0');
    }
    if (valore > 65535) return false;
    porta = static_cast<std::uint16_t>(valore);
    return true;
}

// A line of the file, when it has the form written by scriviVoci.
bool leggiVoce(std::string_view riga, Voce& v) {
    if (riga.size() < LUNG_GETTONE + 1 || riga[LUNG_GETTONE] != ' ') return false;
    v.gettone.assign(riga.substr(0, LUNG_GETTONE));
    if (!formaGettone(v.gettone)) return false;
    riga.remove_prefix(LUNG_GETTONE + 1);
    const std::size_t dopo_porta = riga.find(' ');
    if (dopo_porta == std::string_view::npos || !leggiPorta(riga.substr(0, dopo_porta), v.porta)) return false;
    riga.remove_prefix(dopo_porta + 1);
    const std::size_t dopo_host = riga.find(' ');
    if (dopo_host == std::string_view::npos) return false;
    v.host.assign(riga.substr(0, dopo_host));
    v.nick.assign(riga.substr(dopo_host + 1));
    return hostAccettabile(v.host) && nickAccettabile(v.nick);
}

// The well-formed lines of the file in cartella (open as dir), in order;
// none when it is missing, not a regular file of this user's, or unreadable.
// A FIFO or a device in its place is never waited on; at most
// MAX_FILE_GETTONI bytes are read, and a line cut by that bound is dropped.
std::vector<Voce> leggiVoci(int dir) {
    std::vector<Voce> voci;
    const Fd f(openat(dir, FILE_GETTONI, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (!f.ok() || fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return voci;
    std::string testo(MAX_FILE_GETTONI, '\0');
    std::size_t letti = 0;
    while (letti < testo.size()) {
        const ssize_t n = read(f.get(), testo.data() + letti, testo.size() - letti);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        letti += static_cast<std::size_t>(n);
    }
    testo.resize(letti);
    std::string_view resto(testo);
    for (std::size_t fine = resto.find('\n'); fine != std::string_view::npos && voci.size() < MAX_GETTONI;
         fine = resto.find('\n')) {
        Voce v;
        if (leggiVoce(resto.substr(0, fine), v)) voci.push_back(std::move(v));
        resto.remove_prefix(fine + 1);
    }
    return voci;
}

// Opens the directory when it is a directory of this user's (made private
// if it was not); -1 otherwise.
int apriCartella(const std::string& cartella) {
    const int fd = open(cartella.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || ((st.st_mode & 077) != 0 && fchmod(fd, 0700) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Makes cartella and the directories above it that are missing, each 0700.
void creaCartella(const std::string& cartella) {
    for (std::size_t fine = cartella.find('/', 1);; fine = cartella.find('/', fine + 1)) {
        const std::string parte = cartella.substr(0, fine);
        if (!parte.empty() && mkdir(parte.c_str(), 0700) != 0 && errno != EEXIST) return;
        if (fine == std::string::npos) return;
    }
}

bool scriviTutto(int fd, const std::string& testo) {
    std::size_t scritti = 0;
    while (scritti < testo.size()) {
        const ssize_t n = write(fd, testo.data() + scritti, testo.size() - scritti);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        scritti += static_cast<std::size_t>(n);
    }
    return true;
}

// Replaces the file in dir with voci: a new private file, written and
// synced, renamed over the old one.
bool scriviVoci(int dir, const std::vector<Voce>& voci) {
    std::string testo;
    for (const Voce& v : voci) testo += v.gettone + " " + std::to_string(v.porta) + " " + v.host + " " + v.nick + "\n";
    const std::string temporaneo = std::string(FILE_GETTONI) + "." + std::to_string(getpid()) + ".tmp";
    unlinkat(dir, temporaneo.c_str(), 0);
    bool fatto = false;
    {
        const Fd f(openat(dir, temporaneo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!f.ok()) return false;
        fatto = fchmod(f.get(), 0600) == 0 && scriviTutto(f.get(), testo) && fsync(f.get()) == 0;
    }
    if (fatto) fatto = renameat(dir, temporaneo.c_str(), dir, FILE_GETTONI) == 0;
    if (!fatto) unlinkat(dir, temporaneo.c_str(), 0);
    return fatto;
}

}  // namespace

bool formaGettone(const std::string& testo) {
    if (testo.size() != LUNG_GETTONE) return false;
    for (const char c : testo)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string cartellaGettoni() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/' || std::string_view(home).find_first_not_of('/') == std::string_view::npos)
        return "";
    const char* stato = std::getenv("XDG_STATE_HOME");
    if (stato != nullptr && stato[0] == '/') return std::string(stato) + "/tesoro";
    return std::string(home) + "/.local/state/tesoro";
}

std::string gettoneSalvato(const std::string& cartella, const std::string& host, std::uint16_t porta,
                           const std::string& nick) {
    if (cartella.empty()) return "";
    const Fd dir(apriCartella(cartella));
    if (!dir.ok()) return "";
    for (const Voce& v : leggiVoci(dir.get()))
        if (v.porta == porta && v.host == host && v.nick == nick) return v.gettone;
    return "";
}

bool salvaGettone(const std::string& cartella, const std::string& host, std::uint16_t porta, const std::string& nick,
                  const std::string& gettone) {
    if (cartella.empty() || !formaGettone(gettone) || !hostAccettabile(host) || !nickAccettabile(nick)) return false;
    creaCartella(cartella);
    const Fd dir(apriCartella(cartella));
    if (!dir.ok() || flock(dir.get(), LOCK_EX) != 0) return false;
    std::vector<Voce> voci{Voce{gettone, porta, host, nick}};
    for (Voce& v : leggiVoci(dir.get()))
        if (voci.size() < MAX_GETTONI && !(v.porta == porta && v.host == host && v.nick == nick))
            voci.push_back(std::move(v));
    return scriviVoci(dir.get(), voci);
}

}  // namespace tesoro
