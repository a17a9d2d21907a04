/*
 * Counts server events in atomic counters and writes them, together with the current values a
 * caller passes in Misure, as one metrics text. Each counting function only does atomic additions
 * and takes no lock, so threads can call them at the same time. testo appends the match,
 * connection and hash sections in turn to one string. The counters are loaded one by one while
 * other threads may still be counting, so a text is not a snapshot of a single instant.
 */
#include "metriche.h"

#include <dirent.h>
#include <sys/resource.h>

#include <array>
#include <atomic>
#include <cstdint>

#include "esposizione.h"

namespace metriche {

namespace {

using Contatore = std::atomic<std::uint64_t>;

Contatore connessioni_totali{0};
Contatore mosse{0};
Contatore partite{0};
Contatore vinte_tesoro{0};
Contatore vinte_tempo{0};
Contatore senza_vincitore{0};
Contatore chiusure_porta{0};
// One slot for each Rifiuto value below Quanti; the value itself is the index.
std::array<Contatore, static_cast<std::size_t>(Rifiuto::Quanti)> rifiuti{};
Contatore attese_hash{0};
// Whole nanoseconds, so that a wait is added with one integer fetch_add; scrivi_hash turns the sum
// into seconds.
Contatore attesa_hash_ns{0};

// Relaxed order is enough because no other data is published through a counter: only the addition
// itself must not be lost.
void conta(Contatore& c) { c.fetch_add(1, std::memory_order_relaxed); }
double letto(const Contatore& c) { return static_cast<double>(c.load(std::memory_order_relaxed)); }

// Descriptors open in this process, counted in /proc; -1 when it cannot be read.
double descrittori_aperti() {
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return -1;
    double n = 0;
    // Skips "." and "..". With descriptors 0, 1 and 2 open and opendir holding 3, the loop counts
    // 4 and the function returns 3.
    while (const dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n - 1;  // not the one opendir holds
}

// Gives -1 both when the limit cannot be read and when there is none, since RLIM_INFINITY would
// otherwise show as a huge number.
double limite_descrittori() {
    rlimit l{};
    if (getrlimit(RLIMIT_NOFILE, &l) != 0 || l.rlim_cur == RLIM_INFINITY) return -1;
    return static_cast<double>(l.rlim_cur);
}

// For a family with a single sample and no labels. Families with labels write their header once
// and then one sample per label.
void uno(std::string& out, const char* nome, const char* aiuto, protocol::TipoMetrica tipo, double valore) {
    protocol::scrivi_famiglia(out, nome, aiuto, tipo);
    protocol::scrivi_campione(out, nome, "", valore);
}

void scrivi_partite(std::string& out, const Misure& m) {
    using protocol::TipoMetrica;
    uno(out, "tesoro_giocatori", "Giocatori nella partita.", TipoMetrica::Misura, m.giocatori);
    uno(out, "tesoro_partita", "Numero della partita in corso (0 prima della prima mappa).", TipoMetrica::Misura,
        m.partita);
    uno(out, "tesoro_partita_secondi", "Secondi trascorsi nella partita in corso.", TipoMetrica::Misura, m.secondi);
    uno(out, "tesoro_partite_iniziate_total", "Partite iniziate dall'avvio.", TipoMetrica::Contatore, letto(partite));
    protocol::scrivi_famiglia(out, "tesoro_partite_vinte_total", "Partite vinte dall'avvio, per modo.",
                              TipoMetrica::Contatore);
    protocol::scrivi_campione(out, "tesoro_partite_vinte_total", "modo=\"tesoro\"", letto(vinte_tesoro));
    protocol::scrivi_campione(out, "tesoro_partite_vinte_total", "modo=\"tempo\"", letto(vinte_tempo));
    uno(out, "tesoro_partite_senza_vincitore_total", "Partite finite allo scadere senza nessuno da premiare.",
        TipoMetrica::Contatore, letto(senza_vincitore));
    uno(out, "tesoro_mosse_total", "Mosse giocate dall'avvio.", TipoMetrica::Contatore, letto(mosse));
}

void scrivi_connessioni(std::string& out, const Misure& m) {
    using protocol::TipoMetrica;
    uno(out, "tesoro_connessioni", "Connessioni aperte al banco o in gioco (osservatori esclusi).", TipoMetrica::Misura,
        static_cast<double>(m.connessioni));
    uno(out, "tesoro_connessioni_total", "Connessioni accettate dall'avvio.", TipoMetrica::Contatore,
        letto(connessioni_totali));
    uno(out, "tesoro_connessioni_banco", "Connessioni ferme al banco.", TipoMetrica::Misura,
        static_cast<double>(m.banco));
    uno(out, "tesoro_osservatori", "Osservatori collegati al feed.", TipoMetrica::Misura,
        static_cast<double>(m.osservatori));
    uno(out, "tesoro_porta_chiusure_total", "Connessioni ferme chiuse per fare posto.", TipoMetrica::Contatore,
        letto(chiusure_porta));
    // Must keep the order of Rifiuto, since MOTIVI[i] labels rifiuti[i]. The loop runs to
    // rifiuti.size(), so a value added before Quanti needs its text here too.
    static constexpr const char* MOTIVI[] = {"freno", "coda_hash", "porta", "osservatori", "partite"};
    protocol::scrivi_famiglia(out, "tesoro_rifiuti_total", "Richieste rifiutate dall'avvio, per motivo.",
                              TipoMetrica::Contatore);
    for (std::size_t i = 0; i < rifiuti.size(); ++i)
        protocol::scrivi_campione(out, "tesoro_rifiuti_total", std::string("motivo=\"") + MOTIVI[i] + "\"",
                                  letto(rifiuti[i]));
    uno(out, "tesoro_descrittori", "Descrittori aperti dal processo.", TipoMetrica::Misura, descrittori_aperti());
    uno(out, "tesoro_descrittori_limite", "Limite dei descrittori del processo.", TipoMetrica::Misura,
        limite_descrittori());
}

void scrivi_hash(std::string& out, const Misure& m) {
    using protocol::TipoMetrica;
    uno(out, "tesoro_hash_coda", "Richieste in coda per un posto agli hash delle password.", TipoMetrica::Misura,
        static_cast<double>(m.coda_hash));
    protocol::scrivi_famiglia(out, "tesoro_hash_attesa_secondi", "Attesa di un posto agli hash delle password.",
                              TipoMetrica::Sommario);
    // Sum and count together give the mean wait: waits of 0.2 s and 0.4 s are stored as 600000000
    // ns, written as 0.6 with a count of 2, so 0.3 s each.
    protocol::scrivi_campione(out, "tesoro_hash_attesa_secondi_sum", "", letto(attesa_hash_ns) / 1e9);
    protocol::scrivi_campione(out, "tesoro_hash_attesa_secondi_count", "", letto(attese_hash));
}

}  // namespace

void connessione_aperta() { conta(connessioni_totali); }
void mossa() { conta(mosse); }
void partita_iniziata() { conta(partite); }
void chiusura_porta() { conta(chiusure_porta); }

void esito(protocol::Modo modo) {
    switch (modo) {
        case protocol::Modo::Tesoro: conta(vinte_tesoro); break;
        case protocol::Modo::Tempo: conta(vinte_tempo); break;
        case protocol::Modo::Nessuno: conta(senza_vincitore); break;
    }
}

// The index is checked first, so Quanti or a value beyond it counts nothing instead of writing
// past the array.
void rifiuto(Rifiuto r) {
    const auto i = static_cast<std::size_t>(r);
    if (i < rifiuti.size()) conta(rifiuti[i]);
}

void attesa_hash(std::chrono::steady_clock::duration attesa) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(attesa).count();
    // A negative wait adds 0; cast to unsigned it would add nearly 2^64 to the sum.
    attesa_hash_ns.fetch_add(ns > 0 ? static_cast<std::uint64_t>(ns) : 0, std::memory_order_relaxed);
    conta(attese_hash);
}

std::string testo(const Misure& m) {
    std::string out;
    out.reserve(4096);
    scrivi_partite(out, m);
    scrivi_connessioni(out, m);
    scrivi_hash(out, m);
    return out;
}

}  // namespace metriche
