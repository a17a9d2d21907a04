// One bot's TCP connection to the server and the protocol exchanges on it.
// Every read waits with a deadline and gives up at once when the stop
// descriptor becomes readable.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "conoscenza.h"
#include "channel.h"
#include "strategia.h"

namespace bot {

using Millis = protocol::Millis;

class Canale {
 public:
    // Connects to host:porta; none when the name cannot be resolved or the
    // connection is refused. fd_stop (may be -1) ends every wait once readable.
    static std::optional<Canale> connetti(const std::string& host, int porta, int fd_stop);

    Canale(int fd, int fd_stop);
    Canale(Canale&& altro) noexcept;
    Canale& operator=(Canale&&) = delete;
    Canale(const Canale&) = delete;
    ~Canale();

    int fd() const { return fd_; }
    // True once a wait ended because the stop descriptor became readable.
    bool fermato() const { return fermato_; }

    bool invia(const void* dati, std::size_t n);
    // Exactly n bytes; false at end of stream, error, deadline or stop.
    bool leggi(void* buf, std::size_t n, Millis limite);
    // Bytes up to and including the next newline, at most max of them.
    bool leggi_riga(std::string& out, std::size_t max, Millis limite);

    // Front desk: sends the request and reads the one-byte reply (0 on failure).
    char registra(const std::string& nick, const std::string& password, Millis limite);
    char login(const std::string& nick, const std::string& password, Millis limite);
    bool spawn(Punto& pos, Millis limite);

    // A move command from pos and its whole answer (with the clue text after '+').
    bool mossa(char tasto, Punto pos, Risposta& r, Millis limite);

    // Reads single bytes until the next-match signal "y".
    bool attendi_prossima(Millis limite);

    // Sleeps for durata unless the stop descriptor becomes readable first;
    // false when stopped.
    bool pausa(Millis durata);

    void esci_dal_gioco(Punto pos);
    void uscita_anomala();

 private:
    char richiesta(char codice, const std::string& nick, const std::string& password, Millis limite);

    int fd_;
    int fd_stop_;
    bool fermato_ = false;
};

}  // namespace bot
