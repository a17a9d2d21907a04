// The connection to the server as the full-screen client uses it: writes of
// whole messages, and reads that never block, gathered into a buffer that
// the exchanges take their answers from.
#pragma once

#include <string>

namespace tesoro {

class Sessione {
 public:
    explicit Sessione(int fd) : fd_(fd) {}
    ~Sessione();
    Sessione(const Sessione&) = delete;
    Sessione& operator=(const Sessione&) = delete;

    int fd() const { return fd_; }
    // Takes fd (-1: none) in place of the connection it had, which is
    // closed; what was received on the old one is dropped.
    void sostituisci(int fd);
    // One write of the whole message; false when the connection is broken.
    // A broken connection never raises SIGPIPE here.
    bool invia(const void* dati, std::size_t n);
    // Takes every byte waiting now. False once the server has closed the
    // connection or it has failed (the bytes read before stay in dati()).
    bool ricevi();
    // Whether no byte is waiting on the connection at this moment.
    bool nienteInArrivo() const;
    // Bytes received and not yet taken by an exchange.
    std::string& dati() { return dati_; }

 private:
    int fd_;
    std::string dati_;
};

}  // namespace tesoro
