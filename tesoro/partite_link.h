// A connection of its own for one request about the recorded matches (the
// list, or one recording): opened without ever blocking (a non-blocking
// connect, the request sent at once, reads that never wait), read until the
// server closes it, within a deadline and a bound on its size, so that the
// screen goes on being drawn and the keys read meanwhile.
#pragma once

#include <sys/socket.h>

#include <string>

#include "scheduler.h"

namespace tesoro {

class RichiestaPartite {
 public:
    enum class Esito { Niente, Fatta, Persa };

    RichiestaPartite() = default;
    ~RichiestaPartite() { chiudi(); }
    RichiestaPartite(const RichiestaPartite&) = delete;
    RichiestaPartite& operator=(const RichiestaPartite&) = delete;

    // Starts the request: its bytes (the request's code and text) go to the
    // address as soon as it is connected. False when not even that can begin.
    bool apri(const sockaddr_storage& indirizzo, socklen_t lunghezza, std::string richiesta, Orologio::time_point ora);
    void chiudi();
    bool aperta() const { return fd_ >= 0; }

    // What to poll for: the end of the connect, then what comes to be read.
    int fd() const { return fd_; }
    short eventi() const;
    // Acts on what poll found (or on nothing: the deadline is checked too).
    // Fatta once the server has closed after its answer (risposta() holds
    // it); Persa when the connection failed, the deadline passed or the
    // answer grew past its bound (perche() says which).
    Esito servi(Orologio::time_point ora);
    const std::string& risposta() const { return risposta_; }
    const std::string& perche() const { return perche_; }

 private:
    bool connesso();
    Esito leggi();

    int fd_ = -1;
    bool connessione_ = false;  // the connect is still in progress
    std::string richiesta_;
    std::string risposta_;
    std::string perche_;
    std::size_t massimo_ = 0;  // the largest answer taken for this request
    Orologio::time_point scadenza_{};
};

// How long the list and a recording may take in all.
inline constexpr std::chrono::seconds ATTESA_ELENCO{10};
inline constexpr std::chrono::seconds ATTESA_REGISTRAZIONE{60};
// The largest recording's answer taken (a list's is protocol::MAX_BYTE_ELENCO):
// a recording larger than the server keeps by default is none.
inline constexpr std::size_t MAX_BYTE_RISPOSTA = 256UL * 1024 * 1024;

}  // namespace tesoro
