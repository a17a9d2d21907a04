/*
 * Follows a growing log and turns it into snapshots for the pages. A request calls quadro(), which
 * at most every RILETTURA lets one thread run leggi(); the new lines pass through storico_, which
 * reports finished matches to prendi, and then through segui, which tracks who is logged in. Both
 * work on nuovo_, private to the reading thread, and a copy of it is published as an immutable
 * Quadro. Everything about the reading is guarded by lettura_, while mutex_quadro_ covers only the
 * published pointer.
 */
#include "storico_web.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "formati.h"
#include "righe.h"

namespace web {

namespace {

// How often the log is looked at again.
constexpr std::chrono::seconds RILETTURA{2};

// Closes the descriptor on every way out of leggi().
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
    // All seven conversions are required, and the last must be the closing bracket, so a timestamp
    // cut short is refused. "25/12/2026 Ora :(17:5:3)" gives "25/12/2026 17:05" and
    // "2026-12-25T17:05:03".
    if (sscanf(data.c_str(), "%2d/%2d/%4d Ora :(%2d:%2d:%2d%c", &g, &m, &a, &h, &min, &sec, &fine) != 7 || fine != ')')
        return {};
    // %2d also accepts a sign, hence the tests below zero; 60 seconds allows for a leap second.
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
    // struct tm counts years from 1900 and months from 0: December 2026 becomes 126 and 11.
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    // Lets mktime work out whether daylight saving time was in force on that date.
    t.tm_isdst = -1;
    const std::time_t s = mktime(&t);
    return s == static_cast<std::time_t>(-1) ? -1 : static_cast<long>(s);
}

StoricoWeb::StoricoWeb(std::string percorso) : percorso_(std::move(percorso)) {
    // A picture exists from the start, so quadro() never returns null, and requests arriving
    // during the first read get this notice.
    auto q = std::make_shared<Quadro>();
    q->errore = percorso_.empty() ? "nessun log indicato (--log)" : "il log è in lettura, riprovare tra poco";
    quadro_ = std::move(q);
    ricomincia();
}

// Forgets all that was read, so that the next read starts from byte 0. The published picture is
// left alone: visitors keep it until another replaces it.
void StoricoWeb::ricomincia() {
    storico_ = storico::Storico{};
    // A fresh Storico has no callback, so it must be set again after each reset. It captures this,
    // so the object must stay where it is.
    storico_.su_partita = [this](const storico::PartitaChiusa& p) { prendi(p); };
    nuovo_ = Quadro{};
    collegati_.clear();
    partita_aperta_ = false;
    nuovo_.disponibile = true;
    posizione_ = 0;
    cambiato_ = true;
}

void StoricoWeb::prendi(const storico::PartitaChiusa& p) {
    partita_aperta_ = false;
    ++nuovo_.totale;
    auto& v = nuovo_.vittorie[p.vincitore];
    (p.modo == storico::ModoVittoria::Tempo ? v.tempo : v.tesoro) += 1;
    std::string giorno = giorno_di(p.data);
    // A match whose date cannot be read still counts in the total and for its winner, but for no
    // day.
    if (!giorno.empty()) ++nuovo_.per_giorno[giorno];
    nuovo_.partite.push_back(p);
    // The vector grows to 20000 entries and the next one cuts it back to the newest 10000; leggi()
    // trims the published copy to the exact limit.
    if (nuovo_.partite.size() > PARTITE_TENUTE * 2) {
        // Dropped in blocks, so that a long log costs no quadratic erase.
        nuovo_.partite.erase(nuovo_.partite.begin(), nuovo_.partite.end() - PARTITE_TENUTE);
    }
    cambiato_ = true;
}

namespace {

// The nickname and timestamp of a line made with a format of two texts
// ("...%s...%s"): the nickname stands between fixed words and the timestamp
// after the last of them (a nickname may hold the words, a timestamp never
// does); false when the line is not of that format.
bool nick_e_data(std::string_view testo, const std::array<std::string_view, 3>& pezzi, std::string_view& nick,
                 std::string_view& data) {
    if (testo.substr(0, pezzi[0].size()) != pezzi[0] || !pezzi[2].empty()) return false;
    const std::size_t sep = testo.rfind(pezzi[1]);
    // Refuses an empty nickname, and a separator found inside the opening words, for which the
    // subtraction below would underflow.
    if (sep == std::string_view::npos || sep <= pezzi[0].size()) return false;
    nick = testo.substr(pezzi[0].size(), sep - pezzi[0].size());
    data = testo.substr(sep + pezzi[1].size());
    return true;
}

}  // namespace

Giocatore* StoricoWeb::giocatore(std::string_view nick, std::string_view data) {
    auto dove = nuovo_.giocatori.find(nick);
    if (dove == nuovo_.giocatori.end()) {
        // Only new nicknames are turned away when the table is full; known ones go on being
        // updated.
        if (nuovo_.giocatori.size() >= GIOCATORI_TENUTI) return nullptr;
        dove = nuovo_.giocatori.emplace(std::string(nick), Giocatore{}).first;
        dove->second.primo.assign(data);
    }
    dove->second.ultimo.assign(data);
    cambiato_ = true;
    return &dove->second;
}

void StoricoWeb::gioca(Giocatore& g) {
    const PartitaGiocata p{storico_.partita_in_corso(), storico_.data_partita_in_corso()};
    // A player who leaves and comes back during one match gets it listed once. Number and date are
    // both compared, as numbers can repeat after the server restarts.
    if (!g.partite.empty() && g.partite.back().numero == p.numero && g.partite.back().data == p.data) return;
    g.partite.push_back(p);
    if (g.partite.size() > PARTITE_PER_GIOCATORE) g.partite.pop_front();
}

// Who plays which match: a player logged in plays the match in course and
// every match that begins until it logs out, its place is lost, or the
// server starts again.
void StoricoWeb::segui(std::string_view testo, long numero_prima, const std::string& data_prima) {
    static constexpr auto CONNESSO = storico::letterali<3>(storico::CONNESSO);
    static constexpr auto DISCONNESSO = storico::letterali<3>(storico::DISCONNESSO);
    static constexpr auto NON_TORNATO = storico::letterali<3>(storico::NON_TORNATO);
    const long numero = storico_.partita_in_corso();
    // The line just added changed the match in course, so it is no login or logout line and needs
    // no further parsing.
    if (numero != numero_prima || storico_.data_partita_in_corso() != data_prima) {
        if (numero == 0) collegati_.clear();  // a new run of the server
        if (numero > 0) {
            partita_aperta_ = true;
            for (const std::string& nick : collegati_) {
                auto g = nuovo_.giocatori.find(nick);
                if (g != nuovo_.giocatori.end()) gioca(g->second);
            }
            cambiato_ = true;
        }
        return;
    }
    std::string_view nick, data;
    if (nick_e_data(testo, CONNESSO, nick, data)) {
        Giocatore* g = giocatore(nick, data);
        // Leaving before the insertion keeps collegati_ within GIOCATORI_TENUTI too.
        if (g == nullptr) return;
        collegati_.emplace(nick);
        // After a win and before the next map the number is still that of the finished match, so
        // nothing is recorded; the loop above adds the player when the next match begins.
        if (partita_aperta_ && numero > 0) gioca(*g);
        return;
    }
    if (nick_e_data(testo, DISCONNESSO, nick, data) || nick_e_data(testo, NON_TORNATO, nick, data)) {
        giocatore(nick, data);
        auto c = collegati_.find(nick);
        if (c != collegati_.end()) collegati_.erase(c);
    }
}

std::shared_ptr<const Quadro> StoricoWeb::quadro() {
    if (!percorso_.empty()) {
        // Never waits: if another thread is reading, this request goes on with the last picture.
        // The two fields tested below may be touched only with this lock held, hence owns_lock()
        // first.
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
        // With the identity cleared and the position at 0, the file is read from its start once it
        // can be opened again.
        dispositivo_ = 0, inode_ = 0;
        ricomincia();
        return;
    }
    // On the first read the stored identity is still zero, so this normally restarts as well,
    // which is harmless on an empty state.
    if (st.st_dev != dispositivo_ || st.st_ino != inode_ || st.st_size < posizione_) ricomincia();
    dispositivo_ = st.st_dev, inode_ = st.st_ino;
    if (lseek(f.fd, posizione_, SEEK_SET) != posizione_) return;
    storico::LettoreRighe lettore(f.fd);
    storico::Riga riga;
    off_t torna = 0;  // the bytes of a last line still being written
    storico::LettoreRighe::Esito e;
    while ((e = lettore.prossima(riga)) == storico::LettoreRighe::Esito::Riga) {
        // A last line without its newline may still be growing: it is not counted now but read
        // again whole next time.
        if (riga.interrotta && !riga.troppo_lunga) {
            torna = static_cast<off_t>(riga.testo.size());
            break;
        }
        // Copied before aggiungi, which may change both; segui compares them to notice a new
        // match.
        const long numero_prima = storico_.partita_in_corso();
        const std::string data_prima = storico_.data_partita_in_corso();
        storico_.aggiungi(riga);
        if (!riga.troppo_lunga && !riga.interrotta) segui(riga.testo, numero_prima, data_prima);
    }
    off_t fine = lseek(f.fd, 0, SEEK_CUR);
    if (e == storico::LettoreRighe::Esito::Errore || fine < 0) return;
    // Goes back over the unfinished line: if reading stopped at byte 620 and the last 20 bytes had
    // no newline, the next read starts at 600.
    posizione_ = fine - torna;
    // After an error ricomincia() has set cambiato_, so a readable log is
    // published again even when it holds nothing new.
    if (cambiato_) {
        // A copy, because nuovo_ goes on changing while requests still hold the published one.
        auto q = std::make_shared<Quadro>(nuovo_);
        if (q->partite.size() > PARTITE_TENUTE) q->partite.erase(q->partite.begin(), q->partite.end() - PARTITE_TENUTE);
        pubblica(std::move(q));
        cambiato_ = false;
    }
}

}  // namespace web
