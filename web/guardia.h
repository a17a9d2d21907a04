// What one visitor's address may hold of tesoro-web: a bounded number of
// open connections, and deadlines for each request as a whole (not per
// read), so that a client dribbling a header line now and then loses its
// connection as surely as a silent one: its request line must come within
// twice the deadline of the connection's opening or of the previous
// request's end (an idle kept-alive connection is closed by the inactivity
// timeout sooner), and its headers within the deadline of its request line.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

struct MHD_Connection;

namespace web {

// An address as the guard counts it: an IPv4 address (also one that reaches
// an IPv6 socket as ::ffff:a.b.c.d) by itself, an IPv6 one by its /64, the
// block one host or customer usually holds.
struct ChiaveVisitatore {
    bool ipv6 = false;
    std::uint64_t valore = 0;
    auto operator<=>(const ChiaveVisitatore&) const = default;
};

// The key of a socket address; false for a family of no IP.
bool chiave_di(const sockaddr* indirizzo, socklen_t lunghezza, ChiaveVisitatore& chiave);

struct LimitiVisitatore {
    unsigned per_indirizzo = 64;                 // open connections of one address
    std::chrono::milliseconds scadenza{10'000};  // a request's line and headers
    std::vector<ChiaveVisitatore> fidati;        // proxies in front: no bound per address
};

class GuardiaConnessioni {
 public:
    explicit GuardiaConnessioni(const LimitiVisitatore& limiti);
    ~GuardiaConnessioni();  // stops the watch thread
    GuardiaConnessioni(const GuardiaConnessioni&) = delete;
    GuardiaConnessioni& operator=(const GuardiaConnessioni&) = delete;

    // Called by the library before it takes a connection: false when the
    // address already holds its share.
    bool ammetti(const sockaddr* indirizzo, socklen_t lunghezza);
    // The library's notices of a connection's life and of a request's.
    void aperta(MHD_Connection* conn);
    void chiusa(MHD_Connection* conn);
    void riga_arrivata(MHD_Connection* conn);
    void intestazioni_arrivate(MHD_Connection* conn);
    void richiesta_finita(MHD_Connection* conn);

    // Connections open now from the address (for tests and metrics).
    unsigned aperte_da(const ChiaveVisitatore& chiave);

 private:
    struct Voce {
        ChiaveVisitatore chiave;
        int fd = -1;
        bool conta = true;      // counted against its address
        bool in_attesa = true;  // waiting for a request's line and headers
        bool riga = false;      // its request line has come
        bool chiusa = false;    // already shut down by the guard
        std::chrono::steady_clock::time_point inizio{};
    };
    void sorveglia();
    void chiudi_scaduti(std::chrono::steady_clock::time_point ora);
    bool fidato(const ChiaveVisitatore& chiave) const;

    const LimitiVisitatore limiti_;
    std::mutex m_;
    std::condition_variable fine_;
    bool fermo_ = false;                               // guarded by m_
    std::map<const MHD_Connection*, Voce> voci_;       // guarded by m_
    std::map<ChiaveVisitatore, unsigned> per_chiave_;  // guarded by m_
    std::thread filo_;
};

}  // namespace web
