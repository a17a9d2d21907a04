#include "partite_web.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

namespace web {

namespace {

constexpr std::string_view ESTENSIONE = ".partita";
constexpr std::chrono::seconds RILETTURA{2};
// How far the time of a map in the log may be from the one in a recording's
// name: both are taken as the map is made, the recording's by its writer.
constexpr long SCARTO_INIZIO = 5;

struct Cartella {
    DIR* d;
    ~Cartella() {
        if (d != nullptr) closedir(d);
    }
};

// n digits of s from i, as a number; -1 when they are not all digits.
long cifre(std::string_view s, std::size_t i, std::size_t n) {
    long v = 0;
    for (std::size_t k = i; k < i + n; ++k) {
        if (s[k] < '0' || s[k] > '9') return -1;
        v = v * 10 + (s[k] - '0');
    }
    return v;
}

}  // namespace

bool leggi_id(std::string_view id, VoceRegistrazione& v) {
    if (id.size() != 22 || id[8] != '-' || id[15] != '-') return false;
    const long data = cifre(id, 0, 8), ora = cifre(id, 9, 6), numero = cifre(id, 16, 6);
    if (data < 0 || ora < 0 || numero < 0) return false;
    std::tm t{};
    t.tm_year = static_cast<int>(data / 10000) - 1900;
    t.tm_mon = static_cast<int>(data / 100 % 100) - 1;
    t.tm_mday = static_cast<int>(data % 100);
    t.tm_hour = static_cast<int>(ora / 10000);
    t.tm_min = static_cast<int>(ora / 100 % 100);
    t.tm_sec = static_cast<int>(ora % 100);
    if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_mday > 31 || t.tm_hour > 23 || t.tm_min > 59 ||
        t.tm_sec > 60)
        return false;
    v.id.assign(id);
    v.partita = numero;
    v.inizio = static_cast<long>(timegm(&t));
    return true;
}

const VoceRegistrazione* ElencoRegistrazioni::di(std::string_view id) const {
    auto dove = per_id.find(id);
    return dove == per_id.end() ? nullptr : &dove->second;
}

const VoceRegistrazione* ElencoRegistrazioni::della_partita(long partita, long inizio) const {
    const VoceRegistrazione* meglio = nullptr;
    for (const auto& [id, v] : per_id) {
        const long scarto = std::labs(v.inizio - inizio);
        if (v.partita != partita || scarto > SCARTO_INIZIO) continue;
        if (meglio == nullptr || scarto < std::labs(meglio->inizio - inizio)) meglio = &v;
    }
    return meglio;
}

FileAperto::~FileAperto() {
    if (fd_ >= 0) close(fd_);
}

FileAperto::FileAperto(FileAperto&& altro) noexcept : fd_(altro.fd_), byte_(altro.byte_) { altro.fd_ = -1; }

FileAperto& FileAperto::operator=(FileAperto&& altro) noexcept {
    if (this != &altro) {
        if (fd_ >= 0) close(fd_);
        fd_ = altro.fd_;
        byte_ = altro.byte_;
        altro.fd_ = -1;
    }
    return *this;
}

int FileAperto::rilascia() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

PartiteWeb::PartiteWeb(std::string cartella)
    : cartella_(std::move(cartella)), elenco_(std::make_shared<ElencoRegistrazioni>()) {}

std::shared_ptr<const ElencoRegistrazioni> PartiteWeb::elenco() {
    if (presente()) {
        std::unique_lock<std::mutex> lettore(lettura_, std::try_to_lock);
        const auto ora = std::chrono::steady_clock::now();
        if (lettore.owns_lock() && (!letto_una_volta_ || ora - letto_il_ >= RILETTURA)) {
            leggi();
            letto_il_ = ora;
            letto_una_volta_ = true;
        }
    }
    std::lock_guard<std::mutex> blocco(mutex_elenco_);
    return elenco_;
}

// Lists the regular files of the directory named as recordings are; a
// directory that cannot be read lists none.
void PartiteWeb::leggi() {
    auto nuovo = std::make_shared<ElencoRegistrazioni>();
    Cartella c{opendir(cartella_.c_str())};
    while (c.d != nullptr) {
        const dirent* e = readdir(c.d);
        if (e == nullptr) break;
        const std::string_view nome = e->d_name;
        if (nome.size() <= ESTENSIONE.size() || nome.substr(nome.size() - ESTENSIONE.size()) != ESTENSIONE) continue;
        VoceRegistrazione v;
        struct stat st {};
        if (!leggi_id(nome.substr(0, nome.size() - ESTENSIONE.size()), v) ||
            fstatat(dirfd(c.d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        v.byte = static_cast<long long>(st.st_size);
        nuovo->per_id.emplace(v.id, std::move(v));
        // The names sort by time: the oldest go first.
        if (nuovo->per_id.size() > REGISTRAZIONI_ELENCATE) nuovo->per_id.erase(nuovo->per_id.begin());
    }
    std::lock_guard<std::mutex> blocco(mutex_elenco_);
    elenco_ = std::move(nuovo);
}

FileAperto PartiteWeb::apri(std::string_view id, long long massimo) {
    const auto e = elenco();
    const VoceRegistrazione* v = e->di(id);
    if (v == nullptr) return {};
    // The name is the one the directory listed, never the visitor's text.
    const std::string nome = v->id + std::string(ESTENSIONE);
    FileAperto dir(open(cartella_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), 0);
    if (!dir.aperto()) return {};
    FileAperto f(openat(dir.fd(), nome.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC), 0);
    struct stat st {};
    if (!f.aperto() || fstat(f.fd(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > massimo) return {};
    return FileAperto(f.rilascia(), static_cast<long long>(st.st_size));
}

std::string partite_accanto(const std::string& log) {
    if (log.empty()) return "";
    const std::size_t barra = log.rfind('/');
    return (barra == std::string::npos ? std::string() : log.substr(0, barra + 1)) + "partite";
}

}  // namespace web
