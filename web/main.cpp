// tesoro-web <host> <port> [--listen ADDR:PORT] [--log PATH] [--proxy ADDR]...
// [--chiave PATH] [--partite DIR] [--metriche-porta PORT|+OFFSET]: the web page of one world.
// It watches the game server at host:port over one feed connection and
// serves the live match, the history from the server's log, the state as
// JSON and the figures for Prometheus (the world's own, fetched from its
// metrics port when one is named), and the replays of the recordings in the
// server's partite/ (by default beside the log), until an interrupt or
// termination signal.
// tesoro-web --mondi FILE [--listen ADDR:PORT] [--log PATTERN] [--partite PATTERN]
// [--metriche-porta PORT|+OFFSET]: the same for every world of a world list,
// one feed connection each, with an index of them all at the root; each
// world's key is read from beside its log.
#include <arpa/inet.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "http.h"
#include "metriche.h"
#include "mondi.h"
#include "mondo_web.h"
#include "osservatore.h"
#include "partite_web.h"
#include "port.h"
#include "sito_mondi.h"
#include "storico_web.h"
#include "vista.h"

namespace {

struct Argomenti {
    std::string host;
    int porta = 0;
    std::string ascolto = "127.0.0.1:8080";
    std::string log;
    std::string mondi;               // the world list, with --mondi
    std::vector<std::string> proxy;  // fronts whose visitors all share their address
    std::string chiave;              // the server's key file; by default beside the log
    std::string partite;             // the server's recordings; by default beside the log
    web::PortaMetriche metriche;
};

// The label of the one world watched without a world list.
constexpr const char* MONDO_PREDEFINITO = "predefinito";

int uso() {
    fprintf(stderr,
            "Uso: tesoro-web <host> <porta> [--listen INDIRIZZO:PORTA] [--log PERCORSO] [--proxy INDIRIZZO]...\n"
            "                [--chiave PERCORSO] [--partite CARTELLA] [--metriche-porta PORTA|+SCARTO]\n"
            "     tesoro-web --mondi FILE [--listen INDIRIZZO:PORTA] [--log MODELLO] [--partite MODELLO]\n"
            "                [--proxy INDIRIZZO]... [--metriche-porta PORTA|+SCARTO]\n");
    return 2;
}

bool leggi_argomenti(int argc, char** argv, Argomenti& a) {
    std::vector<std::string> posizionali;
    for (int i = 1; i < argc; ++i) {
        std::string s = argv[i];
        if (s == "--metriche-porta") {
            if (i + 1 >= argc || !web::leggi_porta_metriche(argv[++i], a.metriche)) return false;
            continue;
        }
        bool opzione = s == "--listen" || s == "--log" || s == "--proxy" || s == "--mondi" || s == "--chiave" ||
                       s == "--partite";
        if (opzione && i + 1 < argc) {
            if (s == "--proxy") a.proxy.emplace_back(argv[++i]);
            else if (s == "--chiave") a.chiave = argv[++i];
            else if (s == "--partite") a.partite = argv[++i];
            else (s == "--listen" ? a.ascolto : s == "--log" ? a.log : a.mondi) = argv[++i];
            continue;
        }
        if (opzione || (!s.empty() && s[0] == '-')) return false;
        posizionali.push_back(s);
    }
    if (!a.mondi.empty()) return posizionali.empty();
    std::uint16_t p = 0;
    if (posizionali.size() != 2 || posizionali[0].empty() || !protocol::parse_port(posizionali[1].c_str(), p))
        return false;
    if (a.chiave.empty()) a.chiave = web::chiave_accanto(a.log);
    if (a.partite.empty()) a.partite = web::partite_accanto(a.log);
    a.host = posizionali[0];
    a.porta = p;
    return true;
}

// Room for the connections the HTTP side admits: the soft limit on
// descriptors goes up to the hard one where it is lower than that.
void alza_descrittori(rlim_t servono) {
    rlimit l{};
    if (getrlimit(RLIMIT_NOFILE, &l) != 0 || l.rlim_cur >= servono) return;
    l.rlim_cur = l.rlim_max == RLIM_INFINITY || l.rlim_max > servono ? servono : l.rlim_max;
    setrlimit(RLIMIT_NOFILE, &l);
}

// The key of a proxy's address ("127.0.0.1", "::1" or "[::1]"); false when
// it is none.
bool chiave_proxy(std::string testo, web::ChiaveVisitatore& chiave) {
    if (testo.size() > 2 && testo.front() == '[' && testo.back() == ']') testo = testo.substr(1, testo.size() - 2);
    sockaddr_in a4{};
    a4.sin_family = AF_INET;
    if (inet_pton(AF_INET, testo.c_str(), &a4.sin_addr) == 1)
        return web::chiave_di(reinterpret_cast<const sockaddr*>(&a4), sizeof a4, chiave);
    sockaddr_in6 a6{};
    a6.sin6_family = AF_INET6;
    if (inet_pton(AF_INET6, testo.c_str(), &a6.sin6_addr) == 1)
        return web::chiave_di(reinterpret_cast<const sockaddr*>(&a6), sizeof a6, chiave);
    return false;
}

// The proxies of --proxy, exempt from the bound per address; false (said on
// standard error) at the first that is no address.
bool leggi_proxy(const Argomenti& a, web::LimitiHttp& limiti) {
    for (const std::string& p : a.proxy) {
        web::ChiaveVisitatore chiave;
        if (!chiave_proxy(p, chiave)) {
            fprintf(stderr, "tesoro-web: indirizzo di proxy non valido: %s (es. 127.0.0.1 o ::1)\n", p.c_str());
            return false;
        }
        limiti.visitatore.fidati.push_back(chiave);
    }
    return true;
}

// The signals are taken by attendi_segnale; every thread started from here
// on inherits the mask. A peer that closes is a write error, not a signal.
void maschera_segnali() {
    sigset_t mascherati;
    sigemptyset(&mascherati);
    sigaddset(&mascherati, SIGINT);
    sigaddset(&mascherati, SIGTERM);
    sigaddset(&mascherati, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &mascherati, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// Waits for an interrupt, termination or hang-up.
int attendi_segnale() {
    sigset_t attesi;
    sigemptyset(&attesi);
    sigaddset(&attesi, SIGINT);
    sigaddset(&attesi, SIGTERM);
    sigaddset(&attesi, SIGHUP);
    int sig = 0;
    sigwait(&attesi, &sig);
    return sig;
}

// The worlds of the list, each with its history from the log pattern; false
// (said on standard error) when there is none to show.
bool leggi_mondi(const Argomenti& a, web::Mondi& mondi) {
    const protocol::ElencoMondi elenco = protocol::leggi_mondi(a.mondi);
    if (!elenco.errore.empty()) {
        fprintf(stderr, "tesoro-web: %s\n", elenco.errore.c_str());
        return false;
    }
    for (const auto& s : elenco.scartate)
        fprintf(stderr, "tesoro-web: %s\n", protocol::descrivi_scartata(a.mondi, s).c_str());
    if (elenco.mondi.empty()) {
        fprintf(stderr, "tesoro-web: %s: nessun mondo nell'elenco\n", a.mondi.c_str());
        return false;
    }
    for (const auto& m : elenco.mondi) {
        std::string log, partite;
        if (!a.log.empty() && !web::log_del_mondo(a.log, m, log)) {
            fprintf(stderr, "tesoro-web: --log con --mondi vuole %%n (il nome) o %%p (la porta) nel percorso\n");
            return false;
        }
        if (!a.partite.empty() && !web::log_del_mondo(a.partite, m, partite)) {
            fprintf(stderr, "tesoro-web: --partite con --mondi vuole %%n (il nome) o %%p (la porta) nel percorso\n");
            return false;
        }
        mondi.push_back(std::make_unique<web::MondoWeb>(m, log, partite.empty() ? web::partite_accanto(log) : partite));
    }
    return true;
}

// A world as /metrics shows it: its feed's state, and its own figures when
// the metrics port is named.
web::MondoOsservato mondo_osservato(const Argomenti& a, std::string nome, const protocol::Mondo& dove,
                                    const web::Vetrina& vetrina) {
    web::MondoOsservato mondo{std::move(nome), &vetrina, nullptr};
    if (a.metriche.presente) {
        protocol::Destinazione porta_metriche;
        porta_metriche.host = dove.host;
        porta_metriche.porta = a.metriche.per(dove.porta);
        mondo.sonda = std::make_unique<web::SondaMetriche>(porta_metriche, std::chrono::milliseconds(2000));
    }
    return mondo;
}

// Every world watched, in /metrics: the one of the command line, or those of the list.
void prepara_metriche(const Argomenti& a, const web::Vetrina& vetrina, const web::Mondi& mondi,
                      web::RaccoltaMetriche& metriche) {
    if (mondi.empty()) {
        protocol::Mondo uno{MONDO_PREDEFINITO, a.host, static_cast<std::uint16_t>(a.porta)};
        metriche.aggiungi(mondo_osservato(a, MONDO_PREDEFINITO, uno, vetrina));
    }
    for (const auto& m : mondi) metriche.aggiungi(mondo_osservato(a, m->mondo().nome, m->mondo(), m->vetrina()));
}

}  // namespace

int main(int argc, char** argv) {
    Argomenti a;
    if (!leggi_argomenti(argc, argv, a)) return uso();
    sockaddr_storage dove{};
    if (!web::indirizzo_ascolto(a.ascolto, dove)) {
        fprintf(stderr, "tesoro-web: indirizzo di ascolto non valido: %s (es. 127.0.0.1:8080 o [::1]:8080)\n",
                a.ascolto.c_str());
        return 2;
    }
    maschera_segnali();

    web::Mondi mondi;
    if (!a.mondi.empty() && !leggi_mondi(a, mondi)) return 2;
    const bool uno = a.mondi.empty();
    web::LimitiHttp limiti;
    if (!leggi_proxy(a, limiti)) return 2;
    alza_descrittori(limiti.connessioni + 64 + mondi.size());
    // One world: its pages at the root, as they have always been.
    web::Vetrina vetrina;
    web::StoricoWeb storico(uno ? a.log : std::string());
    web::PartiteWeb partite(uno ? a.partite : std::string());
    web::RaccoltaMetriche metriche;
    prepara_metriche(a, vetrina, mondi, metriche);
    web::SitoMondo sito_mondo(web::Fonti{vetrina, storico, {}, &metriche, &partite});
    web::SitoMondi sito_mondi(mondi, &metriche);
    web::ServizioHttp http(uno ? static_cast<web::Sito&>(sito_mondo) : sito_mondi);
    std::string errore;
    if (!http.avvia(reinterpret_cast<const sockaddr*>(&dove), limiti, errore)) {
        fprintf(stderr, "tesoro-web: %s: %s\n", a.ascolto.c_str(), errore.c_str());
        return 1;
    }
    protocol::Destinazione server;
    server.host = a.host;
    server.porta = a.porta;
    web::Osservatore osservatore(server, vetrina);
    osservatore.usa_chiave(a.chiave);
    if (uno) osservatore.avvia();
    for (auto& m : mondi) m->avvia();
    metriche.avvia();

    std::string host = a.ascolto.substr(0, a.ascolto.rfind(':'));
    if (uno)
        printf("tesoro-web: in ascolto su http://%s:%d/ (server di gioco %s:%d)\n", host.c_str(), http.porta(),
               a.host.c_str(), a.porta);
    else
        printf("tesoro-web: in ascolto su http://%s:%d/ (%zu mondi da %s)\n", host.c_str(), http.porta(), mondi.size(),
               a.mondi.c_str());
    fflush(stdout);
    attendi_segnale();
    return 0;
}
