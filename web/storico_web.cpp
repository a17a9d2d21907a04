#include "storico_web.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "righe.h"

namespace web {

namespace {

// How often the log is looked at again.
constexpr std::chrono::seconds RILETTURA{2};

struct Descrittore {
    int fd;
    ~Descrittore() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

std::string giorno_di(const std::string& data) {
    int g = 0, m = 0, a = 0;
    if (sscanf(data.c_str(), "%2d/%2d/%4d", &g, &m, &a) != 3) return "";
    if (g < 1 || g > 31 || m < 1 || m > 12 || a < 1970 || a > 9999) return "";
    char buf[16];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d", a, m, g);
    return buf;
}

DataOra data_ora_di(const std::string& data) {
    int g = 0, m = 0, a = 0, h = 0, min = 0, sec = 0;
    char fine = 0;
    if (sscanf(data.c_str(), "%2d/%2d/%4d Ora :(%2d:%2d:%2d%c", &g, &m, &a, &h, &min, &sec, &fine) != 7 || fine != ')')
        return {};
    if (g < 1 || g > 31 || m < 1 || m > 12 || a < 1970 || a > 9999 || h > 23 || min > 59 || sec > 60 || h < 0 ||
        min < 0 || sec < 0)
        return {};
    char testo[32], iso[32];
    snprintf(testo, sizeof testo, "%02d/%02d/%04d %02d:%02d", g, m, a, h, min);
    snprintf(iso, sizeof iso, "%04d-%02d-%02dT%02d:%02d:%02d", a, m, g, h, min, sec);
    return {testo, iso};
}

long secondi_di(const std::string& data) {
    const DataOra d = data_ora_di(data);
    std::tm t{};
    if (d.iso.empty() || sscanf(d.iso.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                                &t.tm_min, &t.tm_sec) != 6)
        return -1;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    t.tm_isdst = -1;
    const std::time_t s = mktime(&t);
    return s == static_cast<std::time_t>(-1) ? -1 : static_cast<long>(s);
}

StoricoWeb::StoricoWeb(std::string percorso) : percorso_(std::move(percorso)) {
    auto q = std::make_shared<Quadro>();
    q->errore = percorso_.empty() ? "nessun log indicato (--log)" : "il log è in lettura, riprovare tra poco";
    quadro_ = std::move(q);
    ricomincia();
}

void StoricoWeb::ricomincia() {
    storico_ = storico::Storico{};
    storico_.su_partita = [this](const storico::PartitaChiusa& p) { prendi(p); };
    nuovo_ = Quadro{};
    nuovo_.disponibile = true;
    posizione_ = 0;
    cambiato_ = true;
}

void StoricoWeb::prendi(const storico::PartitaChiusa& p) {
    ++nuovo_.totale;
    auto& v = nuovo_.vittorie[p.vincitore];
    (p.modo == storico::ModoVittoria::Tempo ? v.tempo : v.tesoro) += 1;
    std::string giorno = giorno_di(p.data);
    if (!giorno.empty()) ++nuovo_.per_giorno[giorno];
    nuovo_.partite.push_back(p);
    if (nuovo_.partite.size() > PARTITE_TENUTE * 2) {
        // Dropped in blocks, so that a long log costs no quadratic erase.
        nuovo_.partite.erase(nuovo_.partite.begin(), nuovo_.partite.end() - PARTITE_TENUTE);
    }
    cambiato_ = true;
}

std::shared_ptr<const Quadro> StoricoWeb::quadro() {
    if (!percorso_.empty()) {
        std::unique_lock<std::mutex> lettore(lettura_, std::try_to_lock);
        auto ora = std::chrono::steady_clock::now();
        if (lettore.owns_lock() && (!letto_una_volta_ || ora - letto_il_ >= RILETTURA)) {
            leggi();
            letto_il_ = ora;
            letto_una_volta_ = true;
        }
    }
    std::lock_guard<std::mutex> blocco(mutex_quadro_);
    return quadro_;
}

void StoricoWeb::pubblica(std::shared_ptr<const Quadro> q) {
    std::lock_guard<std::mutex> blocco(mutex_quadro_);
    quadro_ = std::move(q);
}

void StoricoWeb::leggi() {
    Descrittore f{open(percorso_.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat st {};
    if (f.fd < 0 || fstat(f.fd, &st) != 0) {
        auto q = std::make_shared<Quadro>();
        q->errore = std::string("impossibile leggere il log: ") + strerror(errno);
        pubblica(std::move(q));
        dispositivo_ = 0, inode_ = 0;
        ricomincia();
        return;
    }
    if (st.st_dev != dispositivo_ || st.st_ino != inode_ || st.st_size < posizione_) ricomincia();
    dispositivo_ = st.st_dev, inode_ = st.st_ino;
    if (lseek(f.fd, posizione_, SEEK_SET) != posizione_) return;
    storico::LettoreRighe lettore(f.fd);
    storico::Riga riga;
    off_t torna = 0;  // the bytes of a last line still being written
    storico::LettoreRighe::Esito e;
    while ((e = lettore.prossima(riga)) == storico::LettoreRighe::Esito::Riga) {
        if (riga.interrotta && !riga.troppo_lunga) {
            torna = static_cast<off_t>(riga.testo.size());
            break;
        }
        storico_.aggiungi(riga);
    }
    off_t fine = lseek(f.fd, 0, SEEK_CUR);
    if (e == storico::LettoreRighe::Esito::Errore || fine < 0) return;
    posizione_ = fine - torna;
    // After an error ricomincia() has set cambiato_, so a readable log is
    // published again even when it holds nothing new.
    if (cambiato_) {
        auto q = std::make_shared<Quadro>(nuovo_);
        if (q->partite.size() > PARTITE_TENUTE) q->partite.erase(q->partite.begin(), q->partite.end() - PARTITE_TENUTE);
        pubblica(std::move(q));
        cambiato_ = false;
    }
}

}  // namespace web
