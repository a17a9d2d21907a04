// How the match that has just ended ended, asked of the server's feed on a
// second connection of its own, so that the end-of-match screens can say who
// won and why. Nothing is read from or sent on the game's own connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "feed.h"

class OsservaEsito {
 public:
    using Orologio = std::chrono::steady_clock;

    // Opens the feed of the server that sock is connected to, waiting at most
    // attesa for the connection. A feed that cannot be opened tells nothing.
    OsservaEsito(int sock, std::chrono::milliseconds attesa);
    ~OsservaEsito();
    OsservaEsito(const OsservaEsito&) = delete;
    OsservaEsito& operator=(const OsservaEsito&) = delete;

    // The outcome of the match just over, once a frame has told it, waiting
    // until scadenza at most. None when the feed is closed, refused, foreign
    // or silent about it until then.
    std::optional<protocol::EsitoFeed> attendi(Orologio::time_point scadenza);

    // The same, waiting at least until almeno and then for as long as the
    // game's connection sock has nothing to read: at the clock's end the
    // winner is known only once the top scorer moves, and the next-match
    // signal on sock comes after that.
    std::optional<protocol::EsitoFeed> attendiFinoAlSegnale(int sock, Orologio::time_point almeno);

 private:
    // Reads what has come without waiting; the outcome once it is told.
    std::optional<protocol::EsitoFeed> leggi();
    void chiudi();

    int fd_ = -1;
    std::size_t letti_ = 0;  // bytes read from the feed so far
    protocol::LettoreFeed lettore_;
};

// The line under an end-of-match screen: for the winner (vinto set), why it
// won; for the others, who won and why. Ends with a newline.
std::string rigaEsito(const protocol::EsitoFeed& esito, bool vinto);
