// The second connection to the server, for the feed: opened without ever
// blocking (a non-blocking connect, one byte sent, reads that never wait),
// with a deadline for the first frame, so that the game's own exchanges on
// the first connection never wait for it.
#pragma once

#include <sys/socket.h>

#include "feed.h"
#include "scheduler.h"

namespace tesoro {

class CollegamentoFeed {
 public:
    enum class Esito { Niente, Frame, Perso };

    CollegamentoFeed() = default;
    ~CollegamentoFeed() { chiudi(); }
    CollegamentoFeed(const CollegamentoFeed&) = delete;
    CollegamentoFeed& operator=(const CollegamentoFeed&) = delete;

    // Starts connecting to the address. False when not even that can begin.
    bool apri(const sockaddr_storage& indirizzo, socklen_t lunghezza, Orologio::time_point ora);
    void chiudi();
    bool aperto() const { return fd_ >= 0; }

    // What to poll for: the end of the connect, then what comes to be read.
    int fd() const { return fd_; }
    short eventi() const;
    // Acts on what poll found (or on nothing: the deadline is checked too).
    // Frame when at least one whole frame has come since the last call.
    Esito servi(Orologio::time_point ora);
    const protocol::Istantanea& ultima() const { return lettore_.ultima(); }
    // The last Perso was the server turning this watcher away (it has no room).
    bool rifiutato() const { return rifiutato_; }

 private:
    bool connesso(Orologio::time_point ora);
    // Sends the feed's request; false when it did not go out whole.
    bool chiedi();
    Esito leggi();

    int fd_ = -1;
    bool connessione_ = false;  // the connect is still in progress
    bool frameVisto_ = false;
    bool finito_ = false;              // the server has closed it
    bool rifiutato_ = false;           // the server said why it turned the watcher away
    Orologio::time_point scadenza_{};  // for the first frame
    protocol::LettoreFeed lettore_;
};

// How long the connection and the first frame may take.
inline constexpr std::chrono::seconds ATTESA_PRIMO_FRAME{3};

}  // namespace tesoro
