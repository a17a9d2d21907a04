#include "registro.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

enum class Tipo { Mappa, Atto, Fine };

struct Evento {
    Tipo tipo = Tipo::Atto;
    int64_t ms = 0;  // steady clock
    protocol::Atto atto = protocol::Atto::Entra;
    int riga = 0, colonna = 0, indizi = 0;
    protocol::Modo modo = protocol::Modo::Nessuno;
    unsigned partita = 0;
    std::string nick;   // as the player list holds it
    std::string mappa;  // Tipo::Mappa: the 400 cells, row first
};

// The writer ends after this long with nothing to write (the next event
// starts it again), so that it never keeps the process alive after the
// last player has gone.
constexpr auto RIPOSO_SCRITTORE = std::chrono::seconds(2);
// Moves are written in batches: the writer takes the queue every period,
// and a move wakes it only when the queue has grown this long, so that a
// move costs no system call and no switch of thread while the game's lock
// is held. A new map and an outcome wake it at once.
constexpr auto PERIODO_SCRITTORE = std::chrono::milliseconds(100);
constexpr std::size_t SOGLIA_SVEGLIA = RISERVA_CODA / 2;

// The queue and its alarm live as long as the process: they are never
// destroyed at its exit under a writer that may still be waiting on them.
Mutex mutex_coda;
std::condition_variable& arrivo = *new std::condition_variable;
std::vector<Evento>& coda GUARDED_BY(mutex_coda) = *new std::vector<Evento>;
long persi_in_coda GUARDED_BY(mutex_coda) = 0;
bool scrittore_avviato GUARDED_BY(mutex_coda) = false;
bool urgente GUARDED_BY(mutex_coda) = false;  // the writer is to take the queue now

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
        mappa.emplace_back(e.mappa.substr(static_cast<std::size_t>(r) * protocol::COLONNE, protocol::COLONNE));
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

void scrivi_lotto(Scrittura& s, const std::vector<Evento>& lotto, long persi) {
    std::string testo;
    for (const Evento& e : lotto) {
        if (e.tipo == Tipo::Mappa) {
            if (s.fd >= 0 && !aggiungi_al_file(s, testo)) concludi(s);
            testo.clear();
            apri(s, e);
            continue;
        }
        if (e.partita != s.partita) continue;
        riprendi(s);
        if (s.fd < 0) continue;
        aggiungi_riga(testo, s, e);
        if (e.tipo == Tipo::Fine) {
            // Written and closed: nothing more belongs to this match.
            aggiungi_al_file(s, testo);
            testo.clear();
            concludi(s);
        }
    }
    if (s.fd >= 0 && persi > s.persi_visti)
        testo += protocol::riga_persi(static_cast<long>(adesso_ms() - s.inizio_ms), persi - s.persi_visti);
    s.persi_visti = persi;
    if (s.fd >= 0 && !testo.empty() && !aggiungi_al_file(s, testo)) concludi(s);
}

// The file being written, handed from one writer thread to the next (one
// runs at a time: scrittore_avviato, under mutex_coda, says which).
Scrittura& scrittura = *new Scrittura;

// The writer thread: takes the queue whole, and writes it with no lock held.
void* scrittore(void*) {
    // Both vectors that take turns as the queue keep this room, so that a
    // move seldom makes the queue grow while the game's lock is held.
    std::vector<Evento> lotto;
    lotto.reserve(RISERVA_CODA);
    auto ultimo_lotto = Orologio::now();
    for (;;) {
        long persi;
        {
            Blocco lock(mutex_coda);
            lock.attendi_per(arrivo, PERIODO_SCRITTORE, []() REQUIRES(mutex_coda) { return urgente; });
            if (coda.empty()) {
                if (Orologio::now() - ultimo_lotto < RIPOSO_SCRITTORE) continue;
                // At rest the file is closed too: an idle server holds
                // neither a thread nor a descriptor for its recording.
                chiudi(scrittura);
                scrittore_avviato = false;
                return nullptr;
            }
            lotto.swap(coda);
            persi = persi_in_coda;
            urgente = false;
        }
        ultimo_lotto = Orologio::now();
        scrivi_lotto(scrittura, lotto, persi);
        lotto.clear();
    }
}

void accoda(Evento&& e) {
    {
        Blocco lock(mutex_coda);
        if (!scrittore_avviato) {
            if (limiti_registro().partite == 0 || !avvia_thread_staccato(scrittore, nullptr)) return;
            scrittore_avviato = true;
            coda.reserve(RISERVA_CODA);
        }
        if (coda.size() >= MAX_IN_CODA && e.tipo == Tipo::Atto) {
            ++persi_in_coda;
            return;
        }
        const bool subito = e.tipo != Tipo::Atto || coda.size() + 1 == SOGLIA_SVEGLIA;
        coda.push_back(std::move(e));
        if (!subito) return;
        urgente = true;
    }
    arrivo.notify_one();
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
    e.mappa.resize(static_cast<std::size_t>(protocol::RIGHE) * protocol::COLONNE);
    for (int r = 0; r < protocol::RIGHE; ++r)
        for (int c = 0; c < protocol::COLONNE; ++c)
            e.mappa[static_cast<std::size_t>(r) * protocol::COLONNE + static_cast<std::size_t>(c)] = cella_registrata(
                mappa[r][c]);
    accoda(std::move(e));
}

void registra_atto(protocol::Atto atto, const utente& u) {
    Evento e;
    e.ms = adesso_ms();
    e.atto = atto;
    e.riga = u.x;
    e.colonna = u.y;
    e.indizi = std::clamp(u.punteggio[0] - '0', 0, 4);
    e.partita = partita_registrata;
    e.nick.assign(u.nick, strnlen(u.nick, sizeof u.nick));
    if (!protocol::dentro_mappa(e.riga, e.colonna)) return;
    accoda(std::move(e));
}

void registra_fine(protocol::Modo modo, const char* nick, int indizi) {
    Evento e;
    e.tipo = Tipo::Fine;
    e.ms = adesso_ms();
    e.modo = modo;
    e.indizi = std::clamp(indizi, 0, 4);
    e.partita = partita_registrata;
    e.nick = nick;
    accoda(std::move(e));
}
