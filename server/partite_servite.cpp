#include "partite_servite.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "archivio.h"
#include "metriche.h"
#include "osservatori.h"
#include "partita.h"
#include "partite.h"
#include "registrazione.h"
#include "registro.h"

namespace {

using Orologio = std::chrono::steady_clock;
using namespace std::chrono_literals;
using protocol::StatoVoce;
using protocol::VocePartita;

// The directory is read again at most this often; meanwhile the last
// listing is served.
constexpr auto RILETTURA = 2s;
// The last bytes of a recording read for its outcome: its last two lines,
// with the longest nickname of the log, fit many times over.
constexpr std::size_t CODA_LETTA = 8192;
// A recording goes out in pieces of this size, read from the file as it goes.
constexpr std::size_t PEZZO_INVIO = 64 * 1024;
// A send that makes no progress for this long belongs to a peer that has
// stopped reading: the answer ends there.
constexpr auto SENZA_PROGRESSI = 10s;
// And the whole answer has at most this long, plus a second for every
// BYTE_AL_SECONDO of it: a peer that reads ever so slowly lets its place go too.
constexpr auto DURATA_MINIMA = 30s;
constexpr long long BYTE_AL_SECONDO = 32 * 1024;
// After its answer, what the peer still sends is read and dropped, for at
// most this long and this much, so that its close is an orderly one and
// the answer is not lost to a reset.
constexpr auto ATTESA_CHIUSURA = 1s;
constexpr std::size_t MAX_SCARTATI = 64 * 1024;

// When this run of the server began: a recording made before it is not of
// the match being played now, whatever its number.
const long avvio_server = static_cast<long>(std::time(nullptr));

// A descriptor closed with its scope.
struct Descrittore {
    int fd = -1;
    explicit Descrittore(int f) : fd(f) {}
    ~Descrittore() {
        if (fd >= 0) close(fd);
    }
    Descrittore(const Descrittore&) = delete;
    Descrittore& operator=(const Descrittore&) = delete;
};

// ---- Places ------------------------------------------------------------------

enum class Ammissione { Ammesso, Troppe, TroppeDaQui };

Mutex mutex_posti;
struct Posti {
    std::size_t totale = 0;        // places taken by addresses other than the loopback
    std::size_t dal_loopback = 0;  // places taken by the host's loopback
    // Only addresses that hold a place now: at most MAX_RICHIESTE_PARTITE entries.
    std::unordered_map<ChiaveIndirizzo, std::size_t, HashChiaveIndirizzo> per_indirizzo;
};
Posti& posti() REQUIRES(mutex_posti) {
    static Posti& p = *new Posti;
    return p;
}

// A place to serve one answer, held for the scope.
class Posto {
 public:
    explicit Posto(const ChiaveIndirizzo& indirizzo) EXCLUDES(mutex_posti) : indirizzo_(indirizzo) {
        Blocco lock(mutex_posti);
        Posti& p = posti();
        loopback_ = indirizzo_del_loopback(indirizzo);
        if (loopback_) {
            if (p.dal_loopback >= RICHIESTE_PARTITE_DAL_LOOPBACK) return;
            ++p.dal_loopback;
            esito_ = Ammissione::Ammesso;
            return;
        }
        if (p.totale >= MAX_RICHIESTE_PARTITE) return;
        std::size_t& da_qui = p.per_indirizzo[indirizzo];
        if (da_qui >= MAX_RICHIESTE_PARTITE_PER_INDIRIZZO) {
            esito_ = Ammissione::TroppeDaQui;
            return;
        }
        ++da_qui;
        ++p.totale;
        esito_ = Ammissione::Ammesso;
    }
    ~Posto() EXCLUDES(mutex_posti) {
        Blocco lock(mutex_posti);
        Posti& p = posti();
        if (esito_ != Ammissione::Ammesso) {
            // An entry made only to be looked at is not kept.
            auto it = p.per_indirizzo.find(indirizzo_);
            if (it != p.per_indirizzo.end() && it->second == 0) p.per_indirizzo.erase(it);
            return;
        }
        if (loopback_) {
            --p.dal_loopback;
            return;
        }
        --p.totale;
        auto it = p.per_indirizzo.find(indirizzo_);
        if (it != p.per_indirizzo.end() && --it->second == 0) p.per_indirizzo.erase(it);
    }
    Posto(const Posto&) = delete;
    Posto& operator=(const Posto&) = delete;

    Ammissione esito() const { return esito_; }

 private:
    ChiaveIndirizzo indirizzo_;
    bool loopback_ = false;
    Ammissione esito_ = Ammissione::Troppe;
};

// ---- Sending -----------------------------------------------------------------

// Sends all n bytes by the deadline, waiting at most SENZA_PROGRESSI for
// each bit of progress; false when the peer does not take them in time or
// the connection fails. Never blocks past the deadline, never raises SIGPIPE.
bool manda_entro(Connessione& c, const char* dati, std::size_t n, Orologio::time_point scadenza) {
    while (n > 0 && !c.persa) {
        const ssize_t k = send(c.conn, dati, n, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (k > 0) {
            dati += k;
            n -= static_cast<std::size_t>(k);
            continue;
        }
        if (k < 0 && errno == EINTR) continue;
        const auto ora = Orologio::now();
        if (k == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || ora >= scadenza) break;
        const auto attesa = std::min<Orologio::duration>(scadenza - ora, SENZA_PROGRESSI);
        pollfd p{c.conn, POLLOUT, 0};
        const int pronti = poll(
            &p, 1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(attesa).count()) + 1);
        if (pronti == 0 || (pronti < 0 && errno != EINTR)) break;
    }
    if (n > 0) c.persa = true;
    return n == 0;
}

bool manda_entro(Connessione& c, const std::string& testo, Orologio::time_point scadenza) {
    return manda_entro(c, testo.data(), testo.size(), scadenza);
}

// Ends the answer: nothing more is sent, and what the peer still sends is
// dropped for a moment, so that it reads the whole answer before the close.
void concludi(Connessione& c) {
    if (c.persa) return;
    shutdown(c.conn, SHUT_WR);
    const auto fine = Orologio::now() + ATTESA_CHIUSURA;
    std::size_t scartati = 0;
    char scarto[4096];
    while (scartati < MAX_SCARTATI) {
        const auto ora = Orologio::now();
        if (ora >= fine) break;
        pollfd p{c.conn, POLLIN, 0};
        const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(fine - ora).count()) + 1;
        if (poll(&p, 1, ms) <= 0) break;
        const ssize_t k = recv(c.conn, scarto, sizeof scarto, MSG_DONTWAIT);
        if (k <= 0) break;
        scartati += static_cast<std::size_t>(k);
    }
}

// The refusal for want of a place, or false when there is a place.
bool rifiutato_per_posto(Connessione& c, const Posto& posto) {
    if (posto.esito() == Ammissione::Ammesso) return false;
    metriche::rifiuto(metriche::Rifiuto::Partite);
    const std::string r = protocol::risposta_rifiuto(
        posto.esito() == Ammissione::Troppe ? protocol::RIFIUTO_TROPPE : protocol::RIFIUTO_TROPPE_INDIRIZZO);
    manda_entro(c, r, Orologio::now() + SENZA_PROGRESSI);
    concludi(c);
    return true;
}

// ---- The listing ---------------------------------------------------------------

// What was learnt of a recording, good as long as its size stays the same:
// a whole recording never changes again, and one still being written grows.
struct Conosciuta {
    long long byte = 0;
    VocePartita voce;  // Conclusa, or Interrotta when its last lines hold no outcome
};

// One reader of the directory at a time; it alone uses what is known of
// the files.
std::mutex& lettura() {
    static std::mutex& m = *new std::mutex;
    return m;
}
std::unordered_map<std::string, Conosciuta>& conosciute() {
    static auto& c = *new std::unordered_map<std::string, Conosciuta>;
    return c;
}

Mutex mutex_elenco;
struct Elenco {
    std::shared_ptr<const std::vector<VocePartita>> voci = std::make_shared<std::vector<VocePartita>>();
    Orologio::time_point letto_il{};
    bool letto = false;
};
Elenco& elenco() REQUIRES(mutex_elenco) {
    static Elenco& e = *new Elenco;
    return e;
}

// The outcome from the recording's last bytes; Interrotta when it has none.
Conosciuta leggi_conosciuta(const protocol::FileArchivio& f, int cartella) {
    Conosciuta k;
    k.byte = f.byte;
    k.voce = {f.id, f.partita, f.inizio, StatoVoce::Interrotta, {}};
    const std::string nome = f.id + std::string(protocol::ESTENSIONE_REGISTRAZIONE);
    Descrittore file(openat(cartella, nome.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (file.fd < 0 || fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return k;
    k.byte = static_cast<long long>(st.st_size);
    const off_t da = std::max<off_t>(0, st.st_size - static_cast<off_t>(CODA_LETTA));
    char coda[CODA_LETTA];
    const ssize_t n = pread(file.fd, coda, sizeof coda, da);
    if (n <= 0) return k;
    if (auto e = protocol::esito_in_coda(std::string_view(coda, static_cast<std::size_t>(n)), f.partita)) {
        k.voce.stato = StatoVoce::Conclusa;
        k.voce.esito = std::move(*e);
    }
    return k;
}

// Reads the directory: the newest recordings, newest first, each with its
// outcome, read once per size of its file. The caller holds lettura().
std::vector<VocePartita> leggi_elenco() EXCLUDES(mymutex) {
    unsigned corrente = 0;
    bool in_corso = false;
    {
        Blocco lock(mymutex);
        corrente = partita_corrente();
        in_corso = partita_in_corso(corrente);
    }
    const auto files = protocol::elenca_registrazioni(CARTELLA_REGISTRAZIONI, protocol::PARTITE_ELENCATE, true);
    Descrittore cartella(open(CARTELLA_REGISTRAZIONI, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto& note = conosciute();
    std::unordered_map<std::string, Conosciuta> tenute;
    std::vector<VocePartita> voci;
    for (auto f = files.rbegin(); f != files.rend(); ++f) {
        const auto nota = note.find(f->id);
        Conosciuta k = nota != note.end() && nota->second.byte == f->byte ? nota->second
                                                                          : leggi_conosciuta(*f, cartella.fd);
        VocePartita v = k.voce;
        // The newest recording of this run with no outcome yet, of the match
        // being played, is that match.
        if (v.stato != StatoVoce::Conclusa && f == files.rbegin() && in_corso &&
            f->partita == static_cast<long>(corrente) && f->inizio >= avvio_server)
            v.stato = StatoVoce::InCorso;
        voci.push_back(std::move(v));
        tenute.emplace(f->id, std::move(k));
    }
    // What is known stays bounded by the listing.
    note.swap(tenute);
    return voci;
}

// The listing, read again when it is older than RILETTURA by one request
// while the others are served the last one.
std::shared_ptr<const std::vector<VocePartita>> elenco_attuale() EXCLUDES(mymutex, mutex_elenco) {
    auto fresco = [](bool basta_letto) EXCLUDES(mutex_elenco) -> std::shared_ptr<const std::vector<VocePartita>> {
        Blocco lock(mutex_elenco);
        const Elenco& e = elenco();
        if (e.letto && (basta_letto || Orologio::now() - e.letto_il < RILETTURA)) return e.voci;
        return nullptr;
    };
    if (auto voci = fresco(false)) return voci;
    std::unique_lock<std::mutex> lettore(lettura(), std::try_to_lock);
    if (!lettore.owns_lock()) {
        if (auto voci = fresco(true)) return voci;
        lettore.lock();
        if (auto voci = fresco(false)) return voci;
    }
    auto voci = std::make_shared<const std::vector<VocePartita>>(leggi_elenco());
    Blocco lock(mutex_elenco);
    Elenco& e = elenco();
    e.voci = voci;
    e.letto_il = Orologio::now();
    e.letto = true;
    return voci;
}

// ---- A recording -----------------------------------------------------------------

// The id the request names: its text up to the end of its line.
std::string_view id_chiesto(const char* testo) {
    const std::string_view t(testo);
    return t.substr(0, t.find_first_of("\r\n"));
}

// Opens the listed recording: a regular file, no larger than the host's
// bound on recordings. -1 otherwise.
int apri_registrazione(const VocePartita& v, long long& byte) {
    Descrittore cartella(open(CARTELLA_REGISTRAZIONI, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (cartella.fd < 0) return -1;
    // The name is the one the directory listed, never the peer's text.
    const std::string nome = v.id + std::string(protocol::ESTENSIONE_REGISTRAZIONE);
    const int fd = openat(cartella.fd, nome.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    const long long massimo = static_cast<long long>(limiti_registro().megabyte) * 1024 * 1024;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= massimo) {
        byte = static_cast<long long>(st.st_size);
        return fd;
    }
    if (fd >= 0) close(fd);
    return -1;
}

// Streams the announced bytes of the file, a piece at a time. A file that
// ends before them (it cannot: recordings only grow) ends the answer short,
// which the peer sees as a recording cut in the middle.
void manda_file(Connessione& c, int fd, long long byte) {
    const auto scadenza = Orologio::now() + DURATA_MINIMA + std::chrono::seconds(byte / BYTE_AL_SECONDO);
    if (!manda_entro(c, protocol::intestazione_invio(byte), scadenza)) return;
    std::vector<char> pezzo(PEZZO_INVIO);
    long long restano = byte;
    while (restano > 0) {
        const std::size_t voluti = static_cast<std::size_t>(std::min<long long>(restano, PEZZO_INVIO));
        const ssize_t letti = read(fd, pezzo.data(), voluti);
        if (letti < 0 && errno == EINTR) continue;
        if (letti <= 0) {
            c.persa = true;
            return;
        }
        if (!manda_entro(c, pezzo.data(), static_cast<std::size_t>(letti), scadenza)) return;
        restano -= letti;
    }
    concludi(c);
}

}  // namespace

void servi_elenco_partite(Connessione& c) {
    Posto posto(c.indirizzo);
    if (rifiutato_per_posto(c, posto)) return;
    const auto voci = elenco_attuale();
    if (manda_entro(c, protocol::codifica_elenco(*voci), Orologio::now() + DURATA_MINIMA)) concludi(c);
}

void servi_registrazione(Connessione& c, const char* testo) {
    Posto posto(c.indirizzo);
    if (rifiutato_per_posto(c, posto)) return;
    const std::string_view id = id_chiesto(testo);
    const VocePartita* trovata = nullptr;
    const auto voci = elenco_attuale();
    for (const VocePartita& v : *voci)
        if (v.id == id) trovata = &v;
    long long byte = 0;
    const int fd = trovata != nullptr ? apri_registrazione(*trovata, byte) : -1;
    if (fd < 0) {
        const std::string r = protocol::risposta_rifiuto(trovata == nullptr ? protocol::RIFIUTO_SCONOSCIUTA
                                                                            : protocol::RIFIUTO_ILLEGGIBILE);
        if (manda_entro(c, r, Orologio::now() + SENZA_PROGRESSI)) concludi(c);
        return;
    }
    Descrittore file(fd);
    manda_file(c, file.fd, byte);
}
