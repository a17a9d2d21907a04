#include "partite_web.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace web {

namespace {

constexpr std::chrono::seconds RILETTURA{2};
// How far the time of a map in the log may be from the one in a recording's
// name: both are taken as the map is made, the recording's by its writer.
constexpr long SCARTO_INIZIO = 5;

}  // namespace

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
    for (auto& v : protocol::elenca_registrazioni(cartella_, REGISTRAZIONI_ELENCATE, true)) {
        std::string id = v.id;
        nuovo->per_id.emplace(std::move(id), std::move(v));
    }
    std::lock_guard<std::mutex> blocco(mutex_elenco_);
    elenco_ = std::move(nuovo);
}

FileAperto PartiteWeb::apri(std::string_view id, long long massimo) {
    const auto e = elenco();
    const VoceRegistrazione* v = e->di(id);
    if (v == nullptr) return {};
    // The name is the one the directory listed, never the visitor's text.
    const std::string nome = v->id + std::string(protocol::ESTENSIONE_REGISTRAZIONE);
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
