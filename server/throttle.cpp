#include "throttle.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "event_log.h"
#include "formati.h"
#include "lock.h"
#include "world.h"

namespace freno {

namespace {

using namespace std::chrono_literals;
using Orologio = std::chrono::steady_clock;
using Istante = Orologio::time_point;

// Every count below is over the last minute.
constexpr auto FINESTRA = 60s;
// Refused logins (wrong password, no such account, already online) that one
// address may have verified in a window; beyond them its logins are throttled.
constexpr std::size_t FALLIMENTI_PER_INDIRIZZO = 10;
// Refused registrations of one address that get a log line each in a window.
constexpr std::size_t RIFIUTI_PER_INDIRIZZO = 10;
// Logins and registrations of one address between their permission and their
// answer; the others wait their turn.
constexpr int IN_CORSO_PER_INDIRIZZO = 10;
// Accepted registrations of one address: a burst of this many (a crowd of
// bots, a school behind one NAT), then one every ten seconds, so that four
// addresses flat out take less than the server's store regains.
constexpr double SCORTA_REGISTRAZIONI = 100;
constexpr double REGISTRAZIONI_AL_SECONDO = 0.1;
// Accepted registrations of the whole server, whatever the addresses: a
// burst of this many, then one every two seconds, so that many addresses
// together cannot grow utenti.txt faster than about 1,800 lines an hour.
constexpr double SCORTA_REGISTRAZIONI_SERVER = 500;
constexpr double REGISTRAZIONI_SERVER_AL_SECONDO = 0.5;
// The last of the server's store is kept for addresses that have not
// registered lately (their own store is full): however many addresses spend
// the rest, a newcomer finds it, and it refills first.
constexpr double RISERVA_NUOVI = 100;
// Once an account's refused logins in the window and its logins in progress
// reach SOGLIA_ACCOUNT, its verifications start at least INTERVALLO_ACCOUNT
// apart: at most 5 + 55 = 60 in a minute, and a mistyped password or two
// costs its owner no wait.
constexpr std::size_t SOGLIA_ACCOUNT = 5;
constexpr auto INTERVALLO_ACCOUNT = std::chrono::milliseconds(60'000 / 55 + 1);
// How far ahead an address with nothing against it may book an account's
// next turn; others take only a turn that is free at once. An attacker's
// addresses lose this right with their first verified refusal (a throttled
// try costs an address nothing).
constexpr auto PRENOTAZIONE_MASSIMA = 4s;
// Addresses remembered for each account as its own: those it was
// registered from or logged into from during this run. A clean address of
// the account's own is verified at once, ahead of every booked turn, so its
// owner never waits for the attacker's turns; the address stops being the
// account's own at its first wrong password.
constexpr std::size_t INDIRIZZI_NOTI = 4;
// The longest a request waits for its address's turn.
constexpr auto ATTESA_MASSIMA = 10s;
// A throttled request, or one of an address over its refusal budget, is
// answered after this pause, so a client cannot make the server spin.
constexpr auto PAUSA_FRENATA = 100ms;
std::atomic<long long> pausa_frenata_ms{PAUSA_FRENATA.count()};

void pausa_frenata() { std::this_thread::sleep_for(std::chrono::milliseconds(pausa_frenata_ms.load())); }
// Entries of each table; past them the least recently used idle one goes.
constexpr std::size_t MAX_VOCI = 4096;
// How often the tables are swept of ended windows.
constexpr auto INTERVALLO_RIORDINO = 1s;

// The times of the last N events, oldest first.
template <std::size_t N>
class Finestra {
 public:
    void sfoltisci(Istante ora) {
        std::size_t via = 0;
        while (via < n_ && ora - t_[via] >= FINESTRA) ++via;
        if (via == 0) return;
        std::copy(t_.begin() + static_cast<std::ptrdiff_t>(via), t_.begin() + static_cast<std::ptrdiff_t>(n_),
                  t_.begin());
        n_ -= via;
    }
    std::size_t quanti() const { return n_; }
    void aggiungi(Istante ora) {
        if (n_ == N) {
            std::copy(t_.begin() + 1, t_.end(), t_.begin());
            --n_;
        }
        t_[n_++] = ora;
    }

 private:
    std::array<Istante, N> t_{};
    std::size_t n_ = 0;
};

struct VoceIndirizzo {
    Finestra<FALLIMENTI_PER_INDIRIZZO> fallimenti;
    Finestra<RIFIUTI_PER_INDIRIZZO> rifiuti;
    double gettoni = SCORTA_REGISTRAZIONI;
    Istante ricarica{};
    int in_corso = 0;
    int in_attesa = 0;
    // The requests waiting for a turn, in order of arrival, each by its test
    // of whether a turn is free for it.
    std::vector<const std::function<bool()>*> fila;
    bool sospetto = false;  // a refused or throttled login in the window
    Istante ultimo_sospetto{};
    unsigned frenate = 0;  // throttled requests since inizio_frenate, not yet in a summary line
    Istante inizio_frenate{};
    Istante ultimo_uso{};
};

// The addresses an account has been used from, newest first.
struct Noti {
    std::array<ChiaveIndirizzo, INDIRIZZI_NOTI> indirizzi{};
    std::size_t n = 0;
    Istante ultimo_uso{};
    bool contiene(const ChiaveIndirizzo& x) const {
        return std::find(indirizzi.begin(), indirizzi.begin() + n, x) != indirizzi.begin() + n;
    }
    void togli(const ChiaveIndirizzo& x) {
        auto fine = indirizzi.begin() + static_cast<std::ptrdiff_t>(n);
        auto it = std::find(indirizzi.begin(), fine, x);
        if (it == fine) return;
        std::copy(it + 1, fine, it);
        --n;
    }
    void aggiungi(const ChiaveIndirizzo& x) {
        togli(x);
        if (n == INDIRIZZI_NOTI) --n;
        std::copy_backward(indirizzi.begin(), indirizzi.begin() + static_cast<std::ptrdiff_t>(n),
                           indirizzi.begin() + static_cast<std::ptrdiff_t>(n) + 1);
        indirizzi[0] = x;
        ++n;
    }
};

struct VoceAccount {
    Istante prossimo{};  // the earliest start of the next verification while watched
    Finestra<SOGLIA_ACCOUNT> fallimenti;
    int in_corso = 0;
    Istante ultimo_uso{};
};

// The tables and their lock; an entry found under the lock is used only
// while the lock is still held.
struct Stato {
    Mutex m;
    std::condition_variable cambio;
    std::unordered_map<ChiaveIndirizzo, VoceIndirizzo, HashChiaveIndirizzo> indirizzi GUARDED_BY(m);
    std::unordered_map<std::string, VoceAccount> account GUARDED_BY(m);
    std::unordered_map<std::string, Noti> noti GUARDED_BY(m);
    double gettoni_server GUARDED_BY(m) = SCORTA_REGISTRAZIONI_SERVER;
    Istante ricarica_server GUARDED_BY(m) = Orologio::now();
    Istante ultimo_riordino GUARDED_BY(m){};
};

Stato& stato() {
    static Stato s;
    return s;
}

bool recente(bool accaduto, Istante quando, Istante ora) { return accaduto && ora - quando < FINESTRA; }

void ricarica(VoceIndirizzo& a, Istante ora) {
    std::chrono::duration<double> trascorsi = ora - a.ricarica;
    a.gettoni = std::min(SCORTA_REGISTRAZIONI, a.gettoni + trascorsi.count() * REGISTRAZIONI_AL_SECONDO);
    a.ricarica = ora;
}

std::string riga_riassunto(const ChiaveIndirizzo& indirizzo, unsigned frenate) {
    char testo[LUNG_TESTO_INDIRIZZO];
    testo_chiave(indirizzo, testo, sizeof testo);
    char data[LUNG_DATA];
    DataNow(data);
    char riga[LUNG_TESTO_INDIRIZZO + LUNG_DATA + 128];
    snprintf(riga, sizeof riga, storico::RICHIESTE_FRENATE, testo, frenate, data);
    return riga;
}

// Whether the entry holds nothing that a new one would not: no request on
// its way, no event in the window, a full store of registrations.
bool indirizzo_dimenticabile(VoceIndirizzo& a, Istante ora) {
    a.fallimenti.sfoltisci(ora);
    a.rifiuti.sfoltisci(ora);
    ricarica(a, ora);
    return a.in_corso == 0 && a.in_attesa == 0 && a.fallimenti.quanti() == 0 && a.rifiuti.quanti() == 0 &&
           !recente(a.sospetto, a.ultimo_sospetto, ora) && a.frenate == 0 && a.gettoni >= SCORTA_REGISTRAZIONI;
}

bool account_dimenticabile(VoceAccount& u, Istante ora) {
    u.fallimenti.sfoltisci(ora);
    return u.in_corso == 0 && u.fallimenti.quanti() == 0 && ora >= u.prossimo;
}

// Summary lines of the windows that have ended, and the entries that hold
// nothing any more. Lines go to righe, to be written after the lock.
void riordina_sotto_lock(Stato& s, Istante ora, std::vector<std::string>& righe) REQUIRES(s.m) {
    for (auto it = s.indirizzi.begin(); it != s.indirizzi.end();) {
        VoceIndirizzo& a = it->second;
        if (a.frenate > 0 && ora - a.inizio_frenate >= FINESTRA) {
            righe.push_back(riga_riassunto(it->first, a.frenate));
            a.frenate = 0;
        }
        it = indirizzo_dimenticabile(a, ora) ? s.indirizzi.erase(it) : std::next(it);
    }
    for (auto it = s.account.begin(); it != s.account.end();)
        it = account_dimenticabile(it->second, ora) ? s.account.erase(it) : std::next(it);
    s.ultimo_riordino = ora;
}

// A full sweep at most once a second, however many requests come: a flood
// from many addresses finds a full table swept only that often.
void riordina_se_serve(Stato& s, Istante ora, std::vector<std::string>& righe) REQUIRES(s.m) {
    if (ora - s.ultimo_riordino >= INTERVALLO_RIORDINO) riordina_sotto_lock(s, ora, righe);
}

void scrivi(const std::vector<std::string>& righe) {
    if (fdlog < 0) return;
    for (const std::string& r : righe) stampaLog(fdlog, r.c_str());
}

// Makes room in a full table: the least recently used entry that nobody is
// using goes. Entries in use are never removed, so a reference to one stays good.
template <typename Mappa, typename InUso>
void fai_posto(Mappa& mappa, InUso in_uso) {
    if (mappa.size() < MAX_VOCI) return;
    auto vecchia = mappa.end();
    for (auto it = mappa.begin(); it != mappa.end(); ++it) {
        if (in_uso(it->second)) continue;
        if (vecchia == mappa.end() || it->second.ultimo_uso < vecchia->second.ultimo_uso) vecchia = it;
    }
    if (vecchia != mappa.end()) mappa.erase(vecchia);
}

VoceIndirizzo& voce_indirizzo(Stato& s, const ChiaveIndirizzo& indirizzo, Istante ora, std::vector<std::string>& righe)
    REQUIRES(s.m) {
    auto it = s.indirizzi.find(indirizzo);
    if (it == s.indirizzi.end()) {
        if (s.indirizzi.size() >= MAX_VOCI) riordina_se_serve(s, ora, righe);
        fai_posto(s.indirizzi, [](const VoceIndirizzo& a) { return a.in_corso > 0 || a.in_attesa > 0; });
        it = s.indirizzi.emplace(indirizzo, VoceIndirizzo{}).first;
        it->second.ricarica = ora;
    }
    it->second.ultimo_uso = ora;
    return it->second;
}

VoceAccount& voce_account(Stato& s, const std::string& nick, Istante ora, std::vector<std::string>& righe)
    REQUIRES(s.m) {
    auto it = s.account.find(nick);
    if (it == s.account.end()) {
        if (s.account.size() >= MAX_VOCI) riordina_se_serve(s, ora, righe);
        fai_posto(s.account, [](const VoceAccount& u) { return u.in_corso > 0; });
        it = s.account.emplace(nick, VoceAccount{}).first;
    }
    it->second.ultimo_uso = ora;
    return it->second;
}

// Counts a throttled request of the address for its summary line. It does
// not make the address suspicious: a try that was never verified tells
// nothing about who made it, and an owner held back once must not lose
// their turn for it.
void frena(VoceIndirizzo& a, Istante ora) {
    if (a.frenate == 0) a.inizio_frenate = ora;
    ++a.frenate;
}

// The account's remembered addresses, kept for at most MAX_VOCI accounts.
Noti& noti_di(Stato& s, const std::string& nick, Istante ora) REQUIRES(s.m) {
    auto it = s.noti.find(nick);
    if (it == s.noti.end()) {
        fai_posto(s.noti, [](const Noti&) { return false; });
        it = s.noti.emplace(nick, Noti{}).first;
    }
    it->second.ultimo_uso = ora;
    return it->second;
}

bool indirizzo_noto(Stato& s, const std::string& nick, const ChiaveIndirizzo& indirizzo) REQUIRES(s.m) {
    auto it = s.noti.find(nick);
    return it != s.noti.end() && it->second.contiene(indirizzo);
}

void ricarica_server(Stato& s, Istante ora) REQUIRES(s.m) {
    std::chrono::duration<double> trascorsi = ora - s.ricarica_server;
    s.gettoni_server = std::min(SCORTA_REGISTRAZIONI_SERVER,
                                s.gettoni_server + trascorsi.count() * REGISTRAZIONI_SERVER_AL_SECONDO);
    s.ricarica_server = ora;
}

// Waits, with the lock held by lock, until libero() (a turn of the address is
// free) or the deadline passes, unless ancora() turns false. The oldest
// waiting request comes first: while it could take a free turn nobody else
// does, so a stream of requests that have just arrived cannot keep it out
// until its deadline however late its thread wakes. Only the first of the
// line is looked at, so a long line costs no more per wake than a short one.
template <typename Libero, typename Ancora>
bool attendi_turno(Stato& s, Blocco& lock, VoceIndirizzo& a, Libero libero, Ancora ancora) REQUIRES(s.m) {
    const std::function<bool()> mio_libero = libero;
    ++a.in_attesa;
    a.fila.push_back(&mio_libero);
    auto mio_turno = [&] { return libero() && (a.fila.front() == &mio_libero || !(*a.fila.front())()); };
    bool ok = lock.attendi_fino(s.cambio, Orologio::now() + ATTESA_MASSIMA, [&] { return !ancora() || mio_turno(); });
    ok = ok && ancora() && libero();
    const bool primo = a.fila.front() == &mio_libero;
    a.fila.erase(std::find(a.fila.begin(), a.fila.end(), &mio_libero));
    --a.in_attesa;
    // A new first of the line may now go.
    if (primo && !a.fila.empty()) s.cambio.notify_all();
    return ok;
}

// The account's turn for a verification starting now: now itself, a later
// booked turn (returned in turno), or none (false). A clean address of the
// account's own (proprio) goes ahead of every booked turn; the turns after
// it move on by one.
bool turno_account(VoceAccount& u, bool pulito, bool proprio, Istante ora, Istante& turno) {
    u.fallimenti.sfoltisci(ora);
    bool sorvegliato = u.fallimenti.quanti() + static_cast<std::size_t>(u.in_corso) >= SOGLIA_ACCOUNT;
    turno = ora;
    if (sorvegliato && pulito && proprio) {
        u.prossimo = std::max(u.prossimo, ora) + INTERVALLO_ACCOUNT;
        return true;
    }
    if (sorvegliato && ora < u.prossimo) {
        if (!pulito || u.prossimo - ora > PRENOTAZIONE_MASSIMA) return false;
        turno = u.prossimo;
    }
    u.prossimo = turno + INTERVALLO_ACCOUNT;
    return true;
}

}  // namespace

PermessoLogin::PermessoLogin(const ChiaveIndirizzo& indirizzo, const std::string& nick, bool dispositivo)
    : indirizzo_(indirizzo), nick_(nick) {
    Stato& s = stato();
    std::vector<std::string> righe;
    Istante turno{};
    {
        Blocco lock(s.m);
        Istante ora = Orologio::now();
        riordina_se_serve(s, ora, righe);
        VoceIndirizzo& a = voce_indirizzo(s, indirizzo, ora, righe);
        // Failures and requests under way together stay within the budget,
        // so that any number of connections gets no more verdicts.
        auto entro_budget = [&] {
            a.fallimenti.sfoltisci(Orologio::now());
            return a.fallimenti.quanti() < FALLIMENTI_PER_INDIRIZZO;
        };
        auto libero = [&] {
            return a.in_corso < IN_CORSO_PER_INDIRIZZO &&
                   a.fallimenti.quanti() + static_cast<std::size_t>(a.in_corso) < FALLIMENTI_PER_INDIRIZZO;
        };
        bool ok = entro_budget() && attendi_turno(s, lock, a, libero, entro_budget);
        ora = Orologio::now();
        if (ok) {
            // Counted before the account's entry is looked up, so that making
            // room in that table can never remove this address's entry.
            ++a.in_corso;
            VoceAccount& u = voce_account(s, nick, ora, righe);
            bool pulito = !recente(a.sospetto, a.ultimo_sospetto, ora);
            ok = turno_account(u, pulito, dispositivo || indirizzo_noto(s, nick, indirizzo), ora, turno);
            if (ok) ++u.in_corso;
            else --a.in_corso;
        }
        if (!ok) frena(a, ora);
        concesso_ = ok;
    }
    scrivi(righe);
    if (!concesso_) pausa_frenata();
    else std::this_thread::sleep_until(turno);
}

PermessoLogin::~PermessoLogin() {
    if (!concesso_) return;
    Stato& s = stato();
    std::vector<std::string> righe;
    {
        Blocco lock(s.m);
        Istante ora = Orologio::now();
        VoceIndirizzo& a = voce_indirizzo(s, indirizzo_, ora, righe);
        VoceAccount& u = voce_account(s, nick_, ora, righe);
        --a.in_corso;
        --u.in_corso;
        if (senza_verdetto_) {
            // Neither a failure nor a login of the account's own.
        } else if (!riuscito_) {
            a.fallimenti.aggiungi(ora);
            a.sospetto = true;
            a.ultimo_sospetto = ora;
            u.fallimenti.aggiungi(ora);
            auto noti = s.noti.find(nick_);
            if (noti != s.noti.end()) noti->second.togli(indirizzo_);
        } else {
            noti_di(s, nick_, ora).aggiungi(indirizzo_);
        }
    }
    s.cambio.notify_all();
    scrivi(righe);
}

PermessoRegistrazione::PermessoRegistrazione(const ChiaveIndirizzo& indirizzo) : indirizzo_(indirizzo) {
    Stato& s = stato();
    std::vector<std::string> righe;
    bool lenta = false;
    {
        Blocco lock(s.m);
        Istante ora = Orologio::now();
        riordina_se_serve(s, ora, righe);
        VoceIndirizzo& a = voce_indirizzo(s, indirizzo, ora, righe);
        ricarica(a, ora);
        a.rifiuti.sfoltisci(ora);
        lenta = a.rifiuti.quanti() >= RIFIUTI_PER_INDIRIZZO;
        ricarica_server(s, ora);
        auto minimo = [&a] { return 1 + (a.gettoni >= SCORTA_REGISTRAZIONI ? 0 : RISERVA_NUOVI); };
        bool ok = a.gettoni >= 1 && s.gettoni_server >= minimo() &&
                  attendi_turno(
                      s, lock, a, [&a] { return a.in_corso < IN_CORSO_PER_INDIRIZZO; }, [] { return true; });
        if (ok) {
            // The stores are refilled by the time spent waiting, never below what was taken.
            ricarica(a, Orologio::now());
            ricarica_server(s, Orologio::now());
            // Looked at again: the address may have registered meanwhile.
            ok = s.gettoni_server >= minimo();
        }
        if (ok) {
            a.gettoni -= 1;
            s.gettoni_server -= 1;
            ++a.in_corso;
        } else {
            frena(a, ora);
        }
        concesso_ = ok;
    }
    scrivi(righe);
    if (!concesso_ || lenta) pausa_frenata();
}

bool PermessoRegistrazione::rifiutata() {
    rifiuto_contato_ = true;
    return rifiuto_da_registrare(indirizzo_);
}

bool rifiuto_da_registrare(const ChiaveIndirizzo& indirizzo) {
    Stato& s = stato();
    std::vector<std::string> righe;
    bool entro_budget = false;
    {
        Blocco lock(s.m);
        Istante ora = Orologio::now();
        VoceIndirizzo& a = voce_indirizzo(s, indirizzo, ora, righe);
        a.rifiuti.sfoltisci(ora);
        entro_budget = a.rifiuti.quanti() < RIFIUTI_PER_INDIRIZZO;
        if (entro_budget) a.rifiuti.aggiungi(ora);
        else frena(a, ora);
    }
    scrivi(righe);
    if (!entro_budget) pausa_frenata();
    return entro_budget;
}

PermessoRegistrazione::~PermessoRegistrazione() {
    if (!concesso_) return;
    Stato& s = stato();
    std::vector<std::string> righe;
    {
        Blocco lock(s.m);
        Istante ora = Orologio::now();
        VoceIndirizzo& a = voce_indirizzo(s, indirizzo_, ora, righe);
        --a.in_corso;
        // Only accepted registrations use up the stores.
        if (!accettata_) {
            a.gettoni = std::min(SCORTA_REGISTRAZIONI, a.gettoni + 1);
            s.gettoni_server = std::min(SCORTA_REGISTRAZIONI_SERVER, s.gettoni_server + 1);
        } else {
            noti_di(s, nick_, ora).aggiungi(indirizzo_);
        }
        if (!accettata_ && !rifiuto_contato_) a.rifiuti.aggiungi(ora);
    }
    s.cambio.notify_all();
    scrivi(righe);
}

void riordina() {
    Stato& s = stato();
    std::vector<std::string> righe;
    {
        Blocco lock(s.m);
        riordina_se_serve(s, Orologio::now(), righe);
    }
    scrivi(righe);
}

void azzera(std::chrono::milliseconds pausa) {
    Stato& s = stato();
    Blocco lock(s.m);
    s.indirizzi.clear();
    s.account.clear();
    s.noti.clear();
    s.gettoni_server = SCORTA_REGISTRAZIONI_SERVER;
    s.ricarica_server = Orologio::now();
    pausa_frenata_ms = pausa.count();
}

std::size_t in_attesa_da(const ChiaveIndirizzo& indirizzo) {
    Stato& s = stato();
    Blocco lock(s.m);
    auto it = s.indirizzi.find(indirizzo);
    return it == s.indirizzi.end() ? 0 : static_cast<std::size_t>(it->second.in_attesa);
}

std::size_t indirizzi_tenuti() {
    Stato& s = stato();
    Blocco lock(s.m);
    return s.indirizzi.size();
}

std::size_t account_tenuti() {
    Stato& s = stato();
    Blocco lock(s.m);
    return s.account.size();
}

}  // namespace freno
