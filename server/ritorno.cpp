#include "ritorno.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "campanello.h"
#include "event_log.h"
#include "formati.h"
#include "registro.h"
#include "threads.h"

namespace {

using Orologio = std::chrono::steady_clock;

// No handler has this identity: connection identities start at 1.
constexpr int32_t PID_NESSUNO = 0;

int trattenuti GUARDED_BY(mymutex) = 0;
// Records taken back whose player is not yet spawned again: they still
// count as held for the hand-over, which must not log the players out and
// free such a record between the login and the spawn.
int riprese GUARDED_BY(mymutex) = 0;
bool custode_avviato GUARDED_BY(mymutex) = false;

// The custodian's alarm: rung whenever a record is held, so that it looks at
// the new deadline. Its own lock may be taken while holding mymutex.
Mutex mutex_custode;
// Never destroyed: the custodian may be waiting on it when the process exits.
std::condition_variable& sveglia = *new std::condition_variable;
unsigned avvisi GUARDED_BY(mutex_custode) = 0;

int64_t adesso_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Orologio::now().time_since_epoch()).count();
}

void avvisa_custode() {
    {
        Blocco lock(mutex_custode);
        ++avvisi;
    }
    sveglia.notify_all();
}

// Unlinks and frees one held record, clearing its "O".
void togli_trattenuto(utente** link) REQUIRES(mymutex) {
    utente* u = *link;
    registra_atto(protocol::Atto::Esce, *u);
    if (cella(u->x, u->y) == protocol::CELLA_GIOCATORE) imposta_cella(u->x, u->y, protocol::CELLA_LIBERA);
    *link = u->next;
    std::free(u);
    ++versione_Ut;
    if (trattenuti > 0) --trattenuti;
}

// Frees the held records whose grace time is over, appending their
// nicknames (escaped for the log) to andati. Returns the earliest deadline
// still pending, or INT64_MAX.
int64_t libera_scaduti(std::vector<std::string>& andati) REQUIRES(mymutex) {
    int64_t prossima = INT64_MAX;
    if (trattenuti == 0) return prossima;
    const int64_t ora = adesso_ms();
    for (utente** link = &Ut; *link != nullptr;) {
        utente* u = *link;
        if (!u->assente) {
            link = &u->next;
        } else if (u->scadenza <= ora) {
            char nome[LOG_MAX_SCRITTI + 8];
            testo_per_log(nome, sizeof nome, u->nick);
            andati.emplace_back(nome);
            togli_trattenuto(link);
        } else {
            if (u->scadenza < prossima) prossima = u->scadenza;
            link = &u->next;
        }
    }
    if (prossima == INT64_MAX) trattenuti = 0;
    return prossima;
}

void registra_non_tornati(const std::vector<std::string>& andati) {
    for (const std::string& nome : andati) {
        char data[LUNG_DATA];
        DataNow(data);
        char riga[LOG_MAX_SCRITTI + LUNG_DATA + 64];
        snprintf(riga, sizeof riga, storico::NON_TORNATO, nome.c_str(), data);
        stampaLog(fdlog, riga);
    }
}

// The custodian thread: frees each held record when its grace time is over.
// It sleeps until the earliest deadline, or until a new record is held, and
// ends once no record is held (the next hold starts it again).
void* custode(void*) {
    for (;;) {
        unsigned visto;
        {
            Blocco lock(mutex_custode);
            visto = avvisi;
        }
        std::vector<std::string> andati;
        int64_t prossima;
        {
            Blocco lock(mymutex);
            prossima = libera_scaduti(andati);
            if (prossima == INT64_MAX) custode_avviato = false;
        }
        if (!andati.empty()) {
            // A cell came free and the hand-over may be waiting for these.
            suona_campanello();
            registra_non_tornati(andati);
        }
        if (prossima == INT64_MAX) return nullptr;
        const auto pausa = std::chrono::milliseconds(std::max<int64_t>(1, prossima - adesso_ms()));
        Blocco lock(mutex_custode);
        lock.attendi_per(sveglia, pausa, [visto]() REQUIRES(mutex_custode) { return avvisi != visto; });
    }
}

// How many records held now came from the address.
int trattenuti_da(const ChiaveIndirizzo& da) REQUIRES(mymutex) {
    int n = 0;
    for (const utente* u = Ut; trattenuti > 0 && u != nullptr; u = u->next) {
        if (u->assente && u->da == da) ++n;
    }
    return n;
}

utente* trattenuto_di(const char* nick) REQUIRES(mymutex) {
    if (trattenuti == 0) return nullptr;
    for (utente* u = Ut; u != nullptr; u = u->next) {
        if (u->assente && std::strcmp(u->nick, nick) == 0) return u;
    }
    return nullptr;
}

}  // namespace

std::chrono::seconds grazia_ritorno() {
    static const std::chrono::seconds secondi = [] {
        const char* testo = std::getenv("TESORO_GRACE_S");
        if (testo == nullptr) return GRAZIA_RITORNO;
        char* fine = nullptr;
        errno = 0;
        const long v = std::strtol(testo, &fine, 10);
        if (errno != 0 || fine == testo || *fine != '\0' || v < 0 || v > GRAZIA_RITORNO.count()) return GRAZIA_RITORNO;
        return std::chrono::seconds(v);
    }();
    return secondi;
}

bool trattieni_record(Connessione& c, int riga, int colonna) {
    if (grazia_ritorno().count() == 0) return false;
    if (!protocol::dentro_mappa(riga, colonna)) return false;
    utente* u = getNode(c.id, Ut);
    if (u == nullptr || !u->in_campo) return false;
    // Past its address's share the player leaves at once, as without a grace time.
    if (trattenuti_da(c.indirizzo) >= MAX_TRATTENUTI_PER_INDIRIZZO) return false;
    if (!custode_avviato) {
        // Without its custodian a held record would never go: the player
        // leaves at once instead.
        if (!avvia_thread_staccato(custode, nullptr)) return false;
        custode_avviato = true;
    }
    u->pid = PID_NESSUNO;
    u->assente = true;
    u->x = riga;
    u->y = colonna;
    u->scadenza = adesso_ms() + std::chrono::duration_cast<std::chrono::milliseconds>(grazia_ritorno()).count();
    u->da = c.indirizzo;
    ++trattenuti;
    registra_atto(protocol::Atto::Assente, *u);
    avvisa_custode();
    return true;
}

bool record_trattenuto(const char* nick) { return trattenuto_di(nick) != nullptr; }

bool riprendi_record(Connessione& c, const char* nick, unsigned partita) {
    utente* u = trattenuto_di(nick);
    if (u == nullptr) return false;
    u->pid = c.id;
    u->assente = false;
    u->scadenza = 0;
    --trattenuti;
    ++riprese;
    c.ripresa = {true, partita};
    // The hand-over may be waiting for this record.
    suona_campanello();
    return true;
}

void conclude_ripresa(Connessione& c, unsigned partita) {
    if (!c.ripresa.attiva) return;
    c.ripresa.attiva = false;
    if (c.ripresa.partita == partita && riprese > 0) --riprese;
    suona_campanello();
}

int quanti_trattenuti() { return trattenuti + riprese; }

int secondi_di_grazia(const utente* u) {
    if (!u->assente) return 0;
    const int64_t resta = u->scadenza - adesso_ms();
    return resta <= 0 ? 0 : static_cast<int>((resta + 999) / 1000);
}

void libera_trattenuti() {
    for (utente** link = &Ut; trattenuti > 0 && *link != nullptr;) {
        if ((*link)->assente) togli_trattenuto(link);
        else link = &(*link)->next;
    }
    trattenuti = 0;
    riprese = 0;
}

void dimentica_trattenuti() {
    trattenuti = 0;
    riprese = 0;
}
