#include "http.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace web {

namespace {

// The library's own complaints (a full connection table, a reset peer) could
// come thousands a second under a flood: at most one a second is printed.
__attribute__((format(printf, 2, 0))) void registro(void*, const char* formato, va_list argomenti) {
    static std::atomic<long> ultimo{0};
    long ora =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    long prima = ultimo.load();
    if (prima == ora || !ultimo.compare_exchange_strong(prima, ora)) return;
    char riga[512];
    vsnprintf(riga, sizeof riga, formato, argomenti);
    fprintf(stderr, "tesoro-web: %s%s", riga, riga[0] && riga[strlen(riga) - 1] == '\n' ? "" : "\n");
}

const char* argomento_di(MHD_Connection* conn, const char* nome) {
    return MHD_lookup_connection_value(conn, MHD_GET_ARGUMENT_KIND, nome);
}

// An answer with every header it carries, or nullptr.
MHD_Response* costruisci(const Risposta& r) {
    MHD_Response* risposta = nullptr;
    if (r.file != nullptr && r.file->aperto()) {
        // The library reads the file as it sends it, and closes it at the end.
        const auto byte = static_cast<uint64_t>(r.file->byte());
        const int fd = r.file->fd();
        risposta = MHD_create_response_from_fd64(byte, fd);
        if (risposta != nullptr) r.file->rilascia();
    } else {
        risposta = MHD_create_response_from_buffer(r.corpo.size(), const_cast<char*>(r.corpo.data()),
                                                   MHD_RESPMEM_MUST_COPY);
    }
    if (risposta == nullptr) return nullptr;
    for (const auto& h : INTESTAZIONI_SICUREZZA) MHD_add_response_header(risposta, h.nome, h.valore);
    MHD_add_response_header(risposta, MHD_HTTP_HEADER_CONTENT_TYPE, r.tipo.c_str());
    MHD_add_response_header(risposta, MHD_HTTP_HEADER_CACHE_CONTROL,
                            r.conservabile ? "public, max-age=300" : "no-store");
    if (r.con_allow) MHD_add_response_header(risposta, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    if (!r.luogo.empty()) MHD_add_response_header(risposta, MHD_HTTP_HEADER_LOCATION, r.luogo.c_str());
    if (!r.allegato.empty()) {
        // The name is one the directory listed (digits, dashes, a dot): no quoting needed.
        const std::string valore = "attachment; filename=\"" + r.allegato + "\"";
        MHD_add_response_header(risposta, "Content-Disposition", valore.c_str());
    }
    return risposta;
}

MHD_Result invia(MHD_Connection* conn, const Risposta& r) {
    MHD_Response* risposta = costruisci(r);
    if (risposta == nullptr) return MHD_NO;
    MHD_Result esito = MHD_queue_response(conn, static_cast<unsigned>(r.codice), risposta);
    MHD_destroy_response(risposta);
    return esito;
}

// Does the request announce a body? A GET or HEAD has none to send.
bool con_corpo(MHD_Connection* conn) {
    const char* lunghezza = MHD_lookup_connection_value(conn, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    bool lunga = lunghezza != nullptr && std::strcmp(lunghezza, "0") != 0;
    return lunga || MHD_lookup_connection_value(conn, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING) != nullptr;
}

// The library calls this first when the headers are in, then once per piece
// of body, then once more with no data. A plain GET or HEAD is answered at
// that last call, which keeps the connection open for the next request. A
// request with a body, or with another method, is answered at once: its body
// is never read, and the library closes the connection after the answer.
MHD_Result richiesta(void* cls, MHD_Connection* conn, const char* url, const char* metodo, const char*, const char*,
                     size_t* lunghezza_dati, void** stato) {
    static int segno_lettura;
    auto* servizio = static_cast<ServizioHttp*>(cls);
    auto argomento = [conn](const char* nome) { return argomento_di(conn, nome); };
    if (*stato == nullptr) {
        servizio->guardia()->intestazioni_arrivate(conn);
        bool lettura = (std::strcmp(metodo, "GET") == 0 || std::strcmp(metodo, "HEAD") == 0) && !con_corpo(conn);
        if (lettura) {
            *stato = &segno_lettura;
            return MHD_YES;
        }
    } else if (*lunghezza_dati != 0) {
        return MHD_NO;  // a body nobody announced: drop the connection
    }
    if (*stato == &segno_lettura) {
        const long versione = servizio->sito_.versione(url);
        if (versione >= 0) return servizio->invia_conservata(conn, url, versione) ? MHD_YES : MHD_NO;
    }
    return invia(conn, servizio->sito_.rispondi(metodo, url, argomento));
}

MHD_Result ammetti(void* cls, const sockaddr* indirizzo, socklen_t lunghezza) {
    return static_cast<ServizioHttp*>(cls)->guardia()->ammetti(indirizzo, lunghezza) ? MHD_YES : MHD_NO;
}

void avviso_connessione(void* cls, MHD_Connection* conn, void**, MHD_ConnectionNotificationCode codice) {
    GuardiaConnessioni* g = static_cast<ServizioHttp*>(cls)->guardia();
    if (codice == MHD_CONNECTION_NOTIFY_STARTED) g->aperta(conn);
    else g->chiusa(conn);
}

void* riga_richiesta(void* cls, const char*, MHD_Connection* conn) {
    static_cast<ServizioHttp*>(cls)->guardia()->riga_arrivata(conn);
    return nullptr;
}

void avviso_fine_richiesta(void* cls, MHD_Connection* conn, void**, MHD_RequestTerminationCode) {
    static_cast<ServizioHttp*>(cls)->guardia()->richiesta_finita(conn);
}

bool porta_valida(const std::string& s, int& porta) {
    if (s.empty() || s.size() > 5) return false;
    porta = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        porta = porta * 10 + (c - '0');
    }
    return porta <= 65535;
}

}  // namespace

bool indirizzo_ascolto(const std::string& testo, sockaddr_storage& spazio) {
    std::memset(&spazio, 0, sizeof spazio);
    std::size_t due_punti = testo.rfind(':');
    if (due_punti == std::string::npos) return false;
    std::string host = testo.substr(0, due_punti);
    int porta = 0;
    if (!porta_valida(testo.substr(due_punti + 1), porta)) return false;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&spazio);
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(static_cast<uint16_t>(porta));
        return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &a6->sin6_addr) == 1;
    }
    auto* a4 = reinterpret_cast<sockaddr_in*>(&spazio);
    a4->sin_family = AF_INET;
    a4->sin_port = htons(static_cast<uint16_t>(porta));
    if (host == "localhost") host = "127.0.0.1";
    return inet_pton(AF_INET, host.c_str(), &a4->sin_addr) == 1;
}

ServizioHttp::~ServizioHttp() {
    if (demone_ != nullptr) MHD_stop_daemon(demone_);
    for (auto& [percorso, c] : conservate_)
        if (c.risposta != nullptr) MHD_destroy_response(c.risposta);
}

bool ServizioHttp::invia_conservata(MHD_Connection* conn, const char* percorso, long versione) {
    std::lock_guard<std::mutex> blocco(mutex_stato_);
    auto dove = conservate_.find(std::string_view(percorso));
    if (dove == conservate_.end()) dove = conservate_.emplace(percorso, Conservata{}).first;
    Conservata& c = dove->second;
    if (versione != c.versione || c.risposta == nullptr) {
        auto r = sito_.rispondi("GET", percorso, [](const char*) { return nullptr; });
        MHD_Response* nuova = costruisci(r);
        if (nuova == nullptr) return false;
        // A connection still sending the old one keeps it alive until done.
        if (c.risposta != nullptr) MHD_destroy_response(c.risposta);
        c.risposta = nuova;
        c.versione = versione;
        c.codice = static_cast<unsigned>(r.codice);
    }
    // Queued under the lock, so the answer cannot be destroyed in between;
    // queueing only records it: the library writes it later.
    return MHD_queue_response(conn, c.codice, c.risposta) == MHD_YES;
}

bool ServizioHttp::avvia(const sockaddr* indirizzo, const LimitiHttp& limiti, std::string& errore) {
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ERROR_LOG;
    if (indirizzo->sa_family == AF_INET6) flags |= MHD_USE_IPv6;
    guardia_ = std::make_unique<GuardiaConnessioni>(limiti.visitatore);
    demone_ = MHD_start_daemon(flags, 0, &ammetti, this, &richiesta, this,                 //
                               MHD_OPTION_EXTERNAL_LOGGER, &registro, nullptr,             //
                               MHD_OPTION_NOTIFY_CONNECTION, &avviso_connessione, this,    //
                               MHD_OPTION_NOTIFY_COMPLETED, &avviso_fine_richiesta, this,  //
                               MHD_OPTION_URI_LOG_CALLBACK, &riga_richiesta, this,         //
                               MHD_OPTION_SOCK_ADDR, indirizzo,                            //
                               MHD_OPTION_THREAD_POOL_SIZE, limiti.fili,                   //
                               MHD_OPTION_CONNECTION_LIMIT, limiti.connessioni,            //
                               MHD_OPTION_CONNECTION_TIMEOUT, limiti.secondi_inattivo,     //
                               MHD_OPTION_CONNECTION_MEMORY_LIMIT, limiti.memoria,         //
                               MHD_OPTION_LISTEN_BACKLOG_SIZE, 1024u,                      //
                               MHD_OPTION_END);
    if (demone_ == nullptr) {
        errore = "impossibile mettersi in ascolto su quell'indirizzo";
        return false;
    }
    return true;
}

int ServizioHttp::porta() const {
    if (demone_ == nullptr) return 0;
    const MHD_DaemonInfo* info = MHD_get_daemon_info(demone_, MHD_DAEMON_INFO_BIND_PORT);
    return info ? info->port : 0;
}

}  // namespace web
