#include "password_hash.h"

#include <crypt.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "lock.h"
#include "metriche.h"

namespace {

using namespace std::chrono_literals;

// At most this many hashes run at once. Half the cores at most, so the game
// keeps the rest, and never more than two, since each hash works in a
// 16 MiB region of its own.
int posti_iniziali() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 2u)); }

// Requests that may wait for a place, and how long each may wait: beyond
// either, the request is refused without hashing, so a flood can never
// build a queue that makes everyone's login slow.
constexpr std::size_t CODA_MASSIMA = 32;
constexpr auto ATTESA_MASSIMA = 2s;
// A registration that has waited this long goes with the logins, so that a
// steady stream of logins cannot keep it waiting until it is refused.
constexpr auto PROMOZIONE = 1s;

// A request waiting for a place, on its waiting thread's stack.
struct Attesa {
    ChiaveIndirizzo indirizzo;
    RichiestaHash tipo = RichiestaHash::Login;
    std::chrono::steady_clock::time_point arrivo{};
    bool servita = false;   // a place was handed to it
    bool scartata = false;  // a newcomer took its place in the queue
};

// Addresses remembered for when they were last handed a place: enough for
// every address that was served in the last VOCI_RICORDATE / 2 places.
constexpr std::size_t VOCI_RICORDATE = 1024;

struct Posti {
    Mutex m;
    std::condition_variable cambio;
    int liberi GUARDED_BY(m) = posti_iniziali();
    std::vector<Attesa*> coda GUARDED_BY(m);  // in order of arrival
    // When each address was last handed a place (a count of places handed
    // out), kept after its requests are done so that an address asking
    // again and again, one request at a time, comes after one that asks
    // seldom; an address not found here was not served lately.
    std::unordered_map<ChiaveIndirizzo, unsigned long, HashChiaveIndirizzo> servito GUARDED_BY(m);
    unsigned long consegne GUARDED_BY(m) = 0;
};

Posti& posti() {
    static Posti p;
    return p;
}

std::size_t in_attesa_da(const Posti& p, const ChiaveIndirizzo& indirizzo) REQUIRES(p.m) {
    return static_cast<std::size_t>(
        std::count_if(p.coda.begin(), p.coda.end(), [&](const Attesa* a) { return a->indirizzo == indirizzo; }));
}

void togli(Posti& p, Attesa* a) REQUIRES(p.m) {
    p.coda.erase(std::remove(p.coda.begin(), p.coda.end(), a), p.coda.end());
}

// Records that the address was handed a place. A full table forgets the
// addresses served longest ago: at most half of it was served within the
// last VOCI_RICORDATE / 2 places, and those stay.
void ricorda_servito(Posti& p, const ChiaveIndirizzo& indirizzo) REQUIRES(p.m) {
    p.servito[indirizzo] = ++p.consegne;
    if (p.servito.size() <= VOCI_RICORDATE) return;
    const unsigned long soglia = p.consegne - VOCI_RICORDATE / 2;
    for (auto it = p.servito.begin(); it != p.servito.end();)
        it = it->second <= soglia ? p.servito.erase(it) : std::next(it);
}

unsigned long servito_per(const Posti& p, const ChiaveIndirizzo& indirizzo) REQUIRES(p.m) {
    auto it = p.servito.find(indirizzo);
    return it == p.servito.end() ? 0 : it->second;
}

// Whether a goes before b: a login (or a registration that has waited
// PROMOZIONE) before any other registration, then the address served least
// recently, then the address with fewer waiting.
bool precede(const Posti& p, const Attesa* a, const Attesa* b, std::chrono::steady_clock::time_point ora)
    REQUIRES(p.m) {
    auto come_login = [&](const Attesa* x) { return x->tipo == RichiestaHash::Login || ora - x->arrivo >= PROMOZIONE; };
    if (come_login(a) != come_login(b)) return come_login(a);
    const unsigned long va = servito_per(p, a->indirizzo), vb = servito_per(p, b->indirizzo);
    if (va != vb) return va < vb;
    return in_attesa_da(p, a->indirizzo) < in_attesa_da(p, b->indirizzo);
}

// The waiting request that gets the next place: the first that no other
// precedes (of equals, the oldest).
Attesa* prossima(const Posti& p) REQUIRES(p.m) {
    Attesa* scelta = nullptr;
    const auto ora = std::chrono::steady_clock::now();
    for (Attesa* a : p.coda)
        if (scelta == nullptr || precede(p, a, scelta, ora)) scelta = a;
    return scelta;
}

// The waiting request that would be served last (of equals, the newest).
Attesa* ultima(const Posti& p) REQUIRES(p.m) {
    Attesa* scelta = nullptr;
    const auto ora = std::chrono::steady_clock::now();
    for (Attesa* a : p.coda)
        if (scelta == nullptr || !precede(p, a, scelta, ora)) scelta = a;
    return scelta;
}

// Hands the free places to the waiting requests, in turn.
void consegna(Posti& p) REQUIRES(p.m) {
    while (p.liberi > 0 && !p.coda.empty()) {
        Attesa* a = prossima(p);
        --p.liberi;
        a->servita = true;
        togli(p, a);
        ricorda_servito(p, a->indirizzo);
    }
}

// Places held by this thread: a hash inside a request that already holds
// its place needs no second one.
thread_local int posti_tenuti = 0;

std::atomic<unsigned long> contatore_verifiche{0};

constexpr std::string_view METODO = "$y$";

// The setting this server writes hashes with: method, cost and a fresh salt.
bool nuova_impostazione(char* sale, std::size_t n) {
    return crypt_gensalt_rn(METODO.data(), 0, nullptr, 0, sale, static_cast<int>(n)) != nullptr;
}

// The cost part of a yescrypt hash in its short form: three characters of
// the crypt alphabet giving the flavour, log2 of N and r (each stored minus
// one). Longer forms carry more parameters and are not read.
struct Costo {
    int sapore = -1, log_n = 0, r = 0;
};

bool leggi_costo(std::string_view parametri, Costo& costo) {
    static constexpr std::string_view alfabeto = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    if (parametri.size() != 3) return false;
    int v[3];
    for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t pos = alfabeto.find(parametri[k]);
        // Values above 47 begin a several-character encoding.
        if (pos == std::string_view::npos || pos > 47) return false;
        v[k] = static_cast<int>(pos);
    }
    costo = Costo{v[0], v[1] + 1, v[2] + 1};
    return true;
}

// The parameter part of "$y$<parametri>$<sale>$<hash>", or "" when the text
// is not in that form (then it is no hash at all).
std::string_view parametri_yescrypt(std::string_view campo) {
    if (campo.substr(0, METODO.size()) != METODO) return {};
    const std::string_view resto = campo.substr(METODO.size());
    const std::size_t fine_param = resto.find('$');
    if (fine_param == 0 || fine_param == std::string_view::npos) return {};
    if (resto.find('$', fine_param + 1) == std::string_view::npos) return {};
    return resto.substr(0, fine_param);
}

// What this server writes: the parameter part of its own setting.
struct CostoNostro {
    std::string parametri;
    Costo costo;
    bool letto = false;
};

const CostoNostro& costo_nostro() {
    static const CostoNostro nostro = [] {
        CostoNostro c;
        char sale[CRYPT_GENSALT_OUTPUT_SIZE];
        if (!nuova_impostazione(sale, sizeof sale)) return c;
        const std::string_view s(sale);
        const std::size_t fine = s.find('$', METODO.size());
        if (fine == std::string_view::npos) return c;
        c.parametri = std::string(s.substr(METODO.size(), fine - METODO.size()));
        c.letto = leggi_costo(c.parametri, c.costo);
        return c;
    }();
    return nostro;
}

bool costo_ammesso(std::string_view parametri) {
    const CostoNostro& nostro = costo_nostro();
    if (!nostro.parametri.empty() && parametri == nostro.parametri) return true;
    Costo c;
    if (!nostro.letto || !leggi_costo(parametri, c)) return false;
    return c.sapore == nostro.costo.sapore && c.log_n <= nostro.costo.log_n && c.r <= nostro.costo.r;
}

// The hash of password with the setting, computed at once (the caller sees
// to the place); "" when the library cannot make it.
std::string calcola(const std::string& password, const char* impostazione) {
    crypt_data dati{};
    const char* h = crypt_rn(password.c_str(), impostazione, &dati, sizeof dati);
    if (h == nullptr || h[0] == '*') return "";
    return h;
}

// Made once per run, without waiting for a place: a full queue at that moment
// must not leave the run without its dummy hash. A try that fails (memory
// short) is not kept, so the next refusal tries again instead of costing
// nothing for the rest of the run.
std::string hash_fittizio() {
    static Mutex m;
    static std::string fatto GUARDED_BY(m);
    {
        Blocco lock(m);
        if (!fatto.empty()) return fatto;
    }
    char sale[CRYPT_GENSALT_OUTPUT_SIZE];
    std::string h = nuova_impostazione(sale, sizeof sale) ? calcola("nessun account ha questa password", sale) : "";
    Blocco lock(m);
    if (fatto.empty()) fatto = h;
    return fatto;
}

}  // namespace

PostoHash::PostoHash(const ChiaveIndirizzo& indirizzo, RichiestaHash tipo) {
    if (posti_tenuti > 0) {
        ++posti_tenuti;
        preso_ = true;
        return;
    }
    Posti& p = posti();
    Blocco lock(p.m);
    if (p.liberi == 0 || !p.coda.empty()) {
        Attesa mia{indirizzo, tipo, std::chrono::steady_clock::now()};
        p.coda.push_back(&mia);
        if (p.coda.size() > CODA_MASSIMA) {
            // Full: the request that would be served last leaves, this one
            // if none comes after it.
            Attesa* via = ultima(p);
            togli(p, via);
            if (via == &mia) {
                metriche::rifiuto(metriche::Rifiuto::CodaHash);
                return;
            }
            via->scartata = true;
            p.cambio.notify_all();
        }
        consegna(p);
        lock.attendi_per(p.cambio, ATTESA_MASSIMA, [&]() REQUIRES(p.m) { return mia.servita || mia.scartata; });
        if (!mia.servita) {
            if (!mia.scartata) togli(p, &mia);
            metriche::rifiuto(metriche::Rifiuto::CodaHash);
            return;
        }
        metriche::attesa_hash(std::chrono::steady_clock::now() - mia.arrivo);
    } else {
        --p.liberi;
        ricorda_servito(p, indirizzo);
        metriche::attesa_hash({});
    }
    ++posti_tenuti;
    preso_ = true;
}

PostoHash::~PostoHash() {
    if (!preso_) return;
    if (--posti_tenuti > 0) return;
    Posti& p = posti();
    {
        Blocco lock(p.m);
        ++p.liberi;
        consegna(p);
    }
    p.cambio.notify_all();
}

TipoCampo tipo_campo(const std::string& campo) {
    // Only fields that name a method are hashes: a clear password that looks
    // like an old two-character salt must stay a clear password.
    if (campo.empty() || campo[0] != '$') return TipoCampo::Chiaro;
    if (campo.compare(0, METODO.size(), METODO) == 0) {
        const std::string_view parametri = parametri_yescrypt(campo);
        // Without its salt and hash parts the field could never be computed:
        // it has always been taken as a clear password.
        if (parametri.empty()) return TipoCampo::Chiaro;
        return costo_ammesso(parametri) ? TipoCampo::Hash : TipoCampo::Rifiutato;
    }
    // Another method the library knows: never computed.
    return crypt_checksalt(campo.c_str()) == CRYPT_SALT_INVALID ? TipoCampo::Chiaro : TipoCampo::Rifiutato;
}

std::string hash_password(const std::string& password) {
    char sale[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!nuova_impostazione(sale, sizeof sale)) return "";
    PostoHash posto;
    if (!posto.preso()) return "";
    return calcola(password, sale);
}

bool verifica_hash(const std::string& campo, const std::string& password, bool& riconosciuto) {
    riconosciuto = false;
    if (tipo_campo(campo) != TipoCampo::Hash) return false;
    PostoHash posto;
    if (!posto.preso()) {
        // Refused as a wrong password: the field must never be taken for a
        // clear password just because it could not be checked.
        riconosciuto = true;
        return false;
    }
    crypt_data dati{};
    const char* h = crypt_rn(password.c_str(), campo.c_str(), &dati, sizeof dati);
    if (h == nullptr || h[0] == '*') return false;
    contatore_verifiche.fetch_add(1, std::memory_order_relaxed);
    riconosciuto = true;
    return uguali_tempo_costante(h, campo);
}

bool uguali_tempo_costante(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

void verifica_fittizia(const std::string& password) {
    bool riconosciuto = false;
    (void)verifica_hash(hash_fittizio(), password, riconosciuto);
}

std::size_t richieste_in_coda() {
    Posti& p = posti();
    Blocco lock(p.m);
    return p.coda.size();
}

unsigned long verifiche_fatte() { return contatore_verifiche.load(std::memory_order_relaxed); }
