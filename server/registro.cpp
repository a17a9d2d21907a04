#include "registro.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <limits>
#include <string>
#include <vector>

#include "archivio.h"
#include "event_log.h"
#include "threads.h"

namespace {

using Orologio = std::chrono::steady_clock;

constexpr const char* CARTELLA = CARTELLA_REGISTRAZIONI;
constexpr const char* ESTENSIONE = protocol::ESTENSIONE_REGISTRAZIONE.data();

// Events waiting for the writer beyond this many are dropped (and counted):
// a writer held up by the disk never makes the queue grow without bound.
constexpr std::size_t MAX_IN_CODA = 200000;
constexpr std::size_t RISERVA_CODA = 16384;

enum class Tipo : uint8_t { Mappa, Atto, Fine };

// One event as the game hands it over: one cache line for a move, so that
// appending it costs the game's hold of its lock as little as it can.
struct Evento {
    int64_t ms = 0;  // steady clock
    unsigned partita = 0;
    Tipo tipo = Tipo::Atto;
    protocol::Atto atto = protocol::Atto::Entra;
    protocol::Modo modo = protocol::Modo::Nessuno;
    int8_t riga = 0, colonna = 0, indizi = 0;
    std::string nick;                    // as the player list holds it
    std::unique_ptr<std::string> mappa;  // Tipo::Mappa: the 400 cells, row first
};
static_assert(sizeof(Evento) <= 64);

// The writer ends after this long with nothing to write (the next event
// starts it again), so that it never keeps the process alive after the
// last player has gone.
constexpr auto RIPOSO_SCRITTORE = std::chrono::seconds(2);

// Events go to the writer in batches, so that a move costs no system call,
// no switch of thread and no second lock while the game's lock is held:
//  - the queue is guarded by mymutex, which every event is handed over in
//    already;
//  - a batch is passed on, under the writer's own lock, when it is this old
//    or this long, and at once for a new map or an outcome;
//  - the writer never takes mymutex while batches come: only when none has
//    come for a while does it take the last events of the queue itself.
constexpr int64_t PERIODO_LOTTO_MS = 100;
constexpr std::size_t LOTTO_LUNGO = RISERVA_CODA / 2;
constexpr auto ATTESA_LOTTO = std::chrono::milliseconds(2 * PERIODO_LOTTO_MS);

// They live as long as the process: they are never destroyed at its exit
// under a writer that may still be waiting on them.
std::vector<Evento>& coda GUARDED_BY(mymutex) = *new std::vector<Evento>;
long persi_in_coda GUARDED_BY(mymutex) = 0;
bool scrittore_avviato GUARDED_BY(mymutex) = false;
int64_t ultimo_passaggio_ms GUARDED_BY(mymutex) = 0;

Mutex mutex_lotti;
std::condition_variable& arrivo = *new std::condition_variable;
std::vector<Evento>& pronti GUARDED_BY(mutex_lotti) = *new std::vector<Evento>;
long persi_passati GUARDED_BY(mutex_lotti) = 0;
// How many events wait in pronti, for the bound on the queue: read by the
// game without the writer's lock.
std::atomic<std::size_t> in_pronti{0};

// The match whose events are recorded now: the one of the last new map.
unsigned partita_registrata GUARDED_BY(mymutex) = 0;

int64_t adesso_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Orologio::now().time_since_epoch()).count();
}

long da_ambiente(const char* nome, long difetto) {
    const char* testo = std::getenv(nome);
    if (testo == nullptr) return difetto;
    char* fine = nullptr;
    errno = 0;
    const long v = std::strtol(testo, &fine, 10);
    if (errno != 0 || fine == testo || *fine != '\0' || v < 0 || v > 1000000) return difetto;
    return v;
}

char cella_registrata(char codice) {
    switch (codice) {
        case protocol::CELLA_OSTACOLO: return protocol::FEED_OSTACOLO;
        case protocol::CELLA_TESORO: return protocol::FEED_TESORO;
        case '0':
        case '1':
        case '2':
        case '3': return codice;
        default: return protocol::FEED_LIBERA;
    }
}

// A nickname of plain printable ASCII within the log's bound is its own
// escaped form; only the others go through the escaping.
bool gia_scritto_come_nel_log(const std::string& nick) {
    if (nick.size() > LOG_MAX_ORIGINALE) return false;
    for (unsigned char c : nick)
        if (c < 0x20 || c > 0x7e || c == '\\') return false;
    return true;
}

std::string per_log(const std::string& nick) {
    if (gia_scritto_come_nel_log(nick)) return nick;
    char testo[LOG_MAX_SCRITTI + 8];
    testo_per_log(testo, sizeof testo, nick.c_str());
    return testo;
}

// The file of the match being recorded, and what the writer knows of it.
// Between two batches the file may be closed (the writer rests): it is
// opened again to append while the match is still being recorded.
struct Scrittura {
    int fd = -1;
    std::string percorso;
    bool attiva = false;    // the current match is being recorded: not finished, no write failed
    long long scritti = 0;  // bytes of this recording so far
    int64_t inizio_ms = 0;
    unsigned partita = 0;
    long persi_visti = 0;
};

bool scrivi_tutto(int fd, const std::string& testo) {
    std::size_t fatto = 0;
    while (fatto < testo.size()) {
        const ssize_t n = write(fd, testo.data() + fatto, testo.size() - fatto);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        fatto += static_cast<std::size_t>(n);
    }
    return true;
}

void chiudi(Scrittura& s) {
    if (s.fd >= 0) close(s.fd);
    s.fd = -1;
}

// The recording is over: complete, or cut short by a failed write.
void concludi(Scrittura& s) {
    chiudi(s);
    s.attiva = false;
}

// Appends to the recording, which may not grow past the host's bound on
// all of them: a match that would is cut short there.
bool aggiungi_al_file(Scrittura& s, const std::string& testo) {
    const long long massimo = static_cast<long long>(limiti_registro().megabyte) * 1024 * 1024;
    if (s.scritti + static_cast<long long>(testo.size()) > massimo || !scrivi_tutto(s.fd, testo)) return false;
    s.scritti += static_cast<long long>(testo.size());
    return true;
}

void riprendi(Scrittura& s) {
    if (s.fd >= 0 || !s.attiva) return;
    s.fd = open(s.percorso.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (s.fd < 0) s.attiva = false;
}

// Removes the oldest recordings until one more fits within the bounds.
void fai_posto(const LimitiRegistro& l) {
    // Every file named as a recording counts, also one of another shape.
    const std::vector<protocol::FileArchivio> tutte = protocol::elenca_registrazioni(
        CARTELLA, std::numeric_limits<std::size_t>::max(), false);
    long long totale = 0;
    for (const auto& f : tutte) totale += f.byte;
    const long long massimo = static_cast<long long>(l.megabyte) * 1024 * 1024;
    std::size_t via = 0;
    while (via < tutte.size() &&
           (static_cast<long>(tutte.size() - via) >= l.partite || (totale > 0 && totale >= massimo))) {
        unlink((std::string(CARTELLA) + "/" + tutte[via].id + ESTENSIONE).c_str());
        totale -= tutte[via].byte;
        ++via;
    }
}

std::string nome_file(unsigned partita) {
    const std::time_t ora = std::time(nullptr);
    std::tm t{};
    gmtime_r(&ora, &t);
    char nome[96];
    snprintf(nome, sizeof nome, "%s/%04d%02d%02d-%02d%02d%02d-%06u%s", CARTELLA, t.tm_year + 1900, t.tm_mon + 1,
             t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, partita, ESTENSIONE);
    return nome;
}

void apri(Scrittura& s, const Evento& e) {
    concludi(s);
    s.partita = e.partita;
    s.inizio_ms = e.ms;
    const LimitiRegistro l = limiti_registro();
    if (l.partite == 0) return;
    mkdir(CARTELLA, 0700);
    fai_posto(l);
    s.percorso = nome_file(e.partita);
    s.fd = open(s.percorso.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (s.fd < 0) return;
    s.attiva = true;
    std::vector<std::string> mappa;
    for (int r = 0; r < protocol::RIGHE; ++r)
        mappa.emplace_back(e.mappa->substr(static_cast<std::size_t>(r) * protocol::COLONNE, protocol::COLONNE));
    s.scritti = 0;
    if (!aggiungi_al_file(
            s, protocol::intestazione_registrazione(e.partita, static_cast<long>(std::time(nullptr)), mappa)))
        concludi(s);
}

// Appends the line of one event of the match being recorded.
void aggiungi_riga(std::string& testo, Scrittura& s, const Evento& e) {
    const long ms = static_cast<long>(std::max<int64_t>(0, e.ms - s.inizio_ms));
    if (e.tipo == Tipo::Fine) {
        protocol::EsitoFeed esito{s.partita, e.modo, e.modo == protocol::Modo::Nessuno ? "" : per_log(e.nick),
                                  e.indizi};
        testo += protocol::riga_esito(ms, esito) + std::string(protocol::REGISTRAZIONE_FINE) + "\n";
        return;
    }
    protocol::aggiungi_evento(testo, {ms, e.atto, e.riga, e.colonna, e.indizi, per_log(e.nick)});
}

// The text of a batch is gathered in one buffer that keeps its room from
// batch to batch and is written out whenever it holds this much: the
// writer never frees and takes again large blocks of memory, which would
// make the heap shrink and grow, and every core that runs one of the
// game's threads flush its address translations each time.
constexpr std::size_t TESTO_DA_VERSARE = 256 * 1024;

std::string& testo_del_lotto() {
    static std::string& testo = *new std::string;
    if (testo.capacity() < TESTO_DA_VERSARE + 4096) testo.reserve(TESTO_DA_VERSARE + 4096);
    return testo;
}

// Writes out what the buffer holds (a failed write cuts the recording short).
void versa(Scrittura& s, std::string& testo) {
    if (s.fd >= 0 && !testo.empty() && !aggiungi_al_file(s, testo)) concludi(s);
    testo.clear();
}

void scrivi_lotto(Scrittura& s, const std::vector<Evento>& lotto, long persi) {
    std::string& testo = testo_del_lotto();
    for (const Evento& e : lotto) {
        if (e.tipo == Tipo::Mappa) {
            versa(s, testo);
            apri(s, e);
            continue;
        }
        if (e.partita != s.partita) continue;
        riprendi(s);
        if (s.fd < 0) continue;
        aggiungi_riga(testo, s, e);
        if (e.tipo == Tipo::Fine) {
            // Written and closed: nothing more belongs to this match.
            versa(s, testo);
            concludi(s);
        } else if (testo.size() >= TESTO_DA_VERSARE) {
            versa(s, testo);
        }
    }
    if (s.fd >= 0 && persi > s.persi_visti)
        testo += protocol::riga_persi(static_cast<long>(adesso_ms() - s.inizio_ms), persi - s.persi_visti);
    s.persi_visti = persi;
    versa(s, testo);
}

// The file being written, handed from one writer thread to the next (one
// runs at a time: scrittore_avviato, under mymutex, says which).
Scrittura& scrittura = *new Scrittura;

// Waits for a batch; it comes into lotto, which is empty.
void attendi_lotto(std::vector<Evento>& lotto, long& persi) EXCLUDES(mymutex) {
    Blocco lock(mutex_lotti);
    lock.attendi_per(arrivo, ATTESA_LOTTO, []() REQUIRES(mutex_lotti) { return !pronti.empty(); });
    // Only a batch is swapped for lotto: the room each vector keeps goes
    // round between the game, the batch waiting and the writer.
    if (pronti.empty()) return;
    lotto.swap(pronti);
    persi = persi_passati;
    in_pronti.store(0, std::memory_order_relaxed);
}

// No batch has come for a while: takes what the queue holds into lotto.
// False when the writer is to end, having had nothing to write for longer.
bool raccogli(std::vector<Evento>& lotto, long& persi, Orologio::time_point ultimo_lotto) EXCLUDES(mymutex) {
    const bool a_riposo = Orologio::now() - ultimo_lotto >= RIPOSO_SCRITTORE;
    // At rest the file is closed too: an idle server holds neither a thread
    // nor a descriptor for its recording. It is closed before the lock is
    // taken; an event that comes meanwhile opens it again.
    if (a_riposo) chiudi(scrittura);
    Blocco lock(mymutex);
    {
        // A batch passed on since the wait ended goes first.
        Blocco lotti(mutex_lotti);
        if (!pronti.empty()) lotto.swap(pronti);
        in_pronti.store(0, std::memory_order_relaxed);
    }
    lotto.insert(lotto.end(), std::make_move_iterator(coda.begin()), std::make_move_iterator(coda.end()));
    coda.clear();
    persi = persi_in_coda;
    if (lotto.empty() && a_riposo) scrittore_avviato = false;
    return !lotto.empty() || !a_riposo;
}

// The writer thread: takes the batches, and writes them with no lock held.
void* scrittore(void*) {
    // The vectors that take turns as the queue keep this room, so that a
    // move seldom makes the queue grow while the game's lock is held.
    std::vector<Evento> lotto;
    lotto.reserve(RISERVA_CODA);
    auto ultimo_lotto = Orologio::now();
    for (;;) {
        long persi = 0;
        attendi_lotto(lotto, persi);
        if (lotto.empty() && !raccogli(lotto, persi, ultimo_lotto)) return nullptr;
        if (lotto.empty()) continue;
        ultimo_lotto = Orologio::now();
        scrivi_lotto(scrittura, lotto, persi);
        lotto.clear();
    }
}

// Passes the queue on to the writer as one batch. While the writer has not
// yet taken the last one (a slow disk), the queue only grows, within its
// bound, and goes with a later event: nothing is copied under the lock.
void passa_lotto(int64_t ora_ms) REQUIRES(mymutex) {
    if (in_pronti.load(std::memory_order_relaxed) != 0) return;
    {
        Blocco lock(mutex_lotti);
        if (!pronti.empty()) return;
        pronti.swap(coda);
        persi_passati = persi_in_coda;
        in_pronti.store(pronti.size(), std::memory_order_relaxed);
    }
    ultimo_passaggio_ms = ora_ms;
    arrivo.notify_one();
    if (coda.capacity() < RISERVA_CODA) coda.reserve(RISERVA_CODA);
}

void accoda(Evento&& e) REQUIRES(mymutex) {
    if (!scrittore_avviato) {
        if (limiti_registro().partite == 0 || !avvia_thread_staccato(scrittore, nullptr)) return;
        scrittore_avviato = true;
        coda.reserve(RISERVA_CODA);
        ultimo_passaggio_ms = e.ms;
    }
    if (coda.size() + in_pronti.load(std::memory_order_relaxed) >= MAX_IN_CODA && e.tipo == Tipo::Atto) {
        ++persi_in_coda;
        return;
    }
    const bool subito = e.tipo != Tipo::Atto || coda.size() + 1 >= LOTTO_LUNGO ||
                        e.ms - ultimo_passaggio_ms >= PERIODO_LOTTO_MS;
    const int64_t ora_ms = e.ms;
    coda.push_back(std::move(e));
    if (subito) passa_lotto(ora_ms);
}

}  // namespace

LimitiRegistro limiti_registro() {
    static const LimitiRegistro l{da_ambiente("TESORO_PARTITE", 100), da_ambiente("TESORO_PARTITE_MB", 200)};
    return l;
}

void registra_nuova_mappa(unsigned partita) {
    partita_registrata = partita;
    Evento e;
    e.tipo = Tipo::Mappa;
    e.ms = adesso_ms();
    e.partita = partita;
    e.mappa = std::make_unique<std::string>(static_cast<std::size_t>(protocol::RIGHE) * protocol::COLONNE, ' ');
    for (int r = 0; r < protocol::RIGHE; ++r)
        for (int c = 0; c < protocol::COLONNE; ++c)
            (*e.mappa)[static_cast<std::size_t>(r) * protocol::COLONNE + static_cast<std::size_t>(c)] =
                cella_registrata(mappa[r][c]);
    accoda(std::move(e));
}

void registra_atto(protocol::Atto atto, const utente& u) {
    if (!protocol::dentro_mappa(u.x, u.y)) return;
    Evento e;
    e.ms = adesso_ms();
    e.atto = atto;
    e.riga = static_cast<int8_t>(u.x);
    e.colonna = static_cast<int8_t>(u.y);
    e.indizi = static_cast<int8_t>(std::clamp(u.punteggio[0] - '0', 0, 4));
    e.partita = partita_registrata;
    e.nick.assign(u.nick, strnlen(u.nick, sizeof u.nick));
    accoda(std::move(e));
}

void registra_fine(protocol::Modo modo, const char* nick, int indizi) {
    Evento e;
    e.tipo = Tipo::Fine;
    e.ms = adesso_ms();
    e.modo = modo;
    e.indizi = static_cast<int8_t>(std::clamp(indizi, 0, 4));
    e.partita = partita_registrata;
    e.nick = nick;
    accoda(std::move(e));
}
