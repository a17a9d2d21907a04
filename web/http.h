// The HTTP side of tesoro-web, on libmicrohttpd: a few threads that poll
// every connection (a visitor's open keep-alive connection costs a slot, not
// a thread), bounded connections, bounded request memory (the request line
// and all headers must fit in it, which bounds their count too), and an
// inactivity timeout so that a silent or slow client loses its slot; the
// guard adds a bound per address and a deadline for a whole request.
#pragma once

#include <sys/socket.h>

#include <memory>
#include <mutex>
#include <string>

#include <map>

#include "guardia.h"
#include "sito.h"

struct MHD_Daemon;
struct MHD_Response;
struct MHD_Connection;

namespace web {

struct LimitiHttp {
    unsigned connessioni = 2000;      // open at once, over all addresses
    unsigned secondi_inattivo = 10;   // a connection silent this long is closed
    std::size_t memoria = 16 * 1024;  // per connection: request line and headers
    unsigned fili = 4;                // threads answering
    LimitiVisitatore visitatore;      // per address, and per request
};

class ServizioHttp {
 public:
    explicit ServizioHttp(Sito& sito) : sito_(sito) {}
    ~ServizioHttp();
    ServizioHttp(const ServizioHttp&) = delete;
    ServizioHttp& operator=(const ServizioHttp&) = delete;

    // Listens on indirizzo (sockaddr of an IPv4 or IPv6 address); false with
    // a reason in errore on failure.
    bool avvia(const sockaddr* indirizzo, const LimitiHttp& limiti, std::string& errore);
    int porta() const;  // the port actually bound (useful with port 0)

    // Called by the library for each request (public for its C callback).
    Sito& sito_;

    // Queues the answer of a polled JSON at versione: the same answer, built
    // once per version of the state, serves every poll until the state
    // changes. False when it could not.
    bool invia_conservata(MHD_Connection* conn, const char* percorso, long versione);

    // The bounds per visitor (public for the library's C callbacks).
    GuardiaConnessioni* guardia() { return guardia_.get(); }

 private:
    struct Conservata {
        long versione = -1;
        unsigned codice = 200;
        MHD_Response* risposta = nullptr;
    };
    std::unique_ptr<GuardiaConnessioni> guardia_;  // outlives the daemon
    MHD_Daemon* demone_ = nullptr;
    std::mutex mutex_stato_;
    // One entry per polled path: as many as the site has worlds, plus one.
    std::map<std::string, Conservata, std::less<>> conservate_;  // guarded by mutex_stato_
};

// Parses "ADDR:PORT" ("127.0.0.1:8080", "[::1]:8080", "0.0.0.0:80"; PORT 0 to
// 65535) into spazio; false when it is not one.
bool indirizzo_ascolto(const std::string& testo, sockaddr_storage& spazio);

}  // namespace web
