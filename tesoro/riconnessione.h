// Opening a new connection to the server after the one of a match has
// dropped: attempts that never block the loop (a connect in progress is
// polled), spaced by a backoff that starts short and grows to a ceiling.
#pragma once

#include <sys/socket.h>

#include "scheduler.h"

namespace tesoro {

// The first pause between two attempts, doubled after each failure up to the ceiling.
inline constexpr std::chrono::milliseconds PRIMA_PAUSA_RICONNESSIONE{200};
inline constexpr std::chrono::milliseconds MASSIMA_PAUSA_RICONNESSIONE{1000};
// A connect that has not completed by then is given up and tried again.
inline constexpr std::chrono::milliseconds ATTESA_CONNECT{1500};

class Riconnessione {
 public:
    Riconnessione() = default;
    ~Riconnessione() { ferma(); }
    Riconnessione(const Riconnessione&) = delete;
    Riconnessione& operator=(const Riconnessione&) = delete;

    // Starts an attempt when one is due, or looks at the one in progress.
    // Returns the descriptor of a connection that has opened (a blocking
    // socket, now the caller's), or -1.
    int servi(const sockaddr_storage& indirizzo, socklen_t lunghezza, Orologio::time_point ora);
    // No connection is wanted any more: the attempt in progress is dropped,
    // and the next drop starts again from the first pause.
    void ferma();

    // The last attempt was refused: nothing listens at the server's address
    // any more, so the server itself is gone (its players' places with it).
    bool rifiutata() const { return rifiutata_; }

    // The descriptor of the connect in progress (to poll for POLLOUT), or -1.
    int fd() const { return fd_; }
    // When servi has something to do at the latest.
    Orologio::time_point prossimaSveglia(Orologio::time_point ora) const;

 private:
    void fallito(Orologio::time_point ora, int errore);
    int aperto(Orologio::time_point ora);

    int fd_ = -1;
    Orologio::time_point prossimo_{};  // the next attempt is due then
    Orologio::time_point scadenza_{};  // the connect in progress is given up then
    std::chrono::milliseconds pausa_ = PRIMA_PAUSA_RICONNESSIONE;
    bool rifiutata_ = false;
};

}  // namespace tesoro
