// The one watcher connection tesoro-web keeps to the game server, whatever
// the number of visitors: it opens the feed, hands every frame to the
// Vetrina, and when the server goes away says so and connects again, waiting
// longer after each failed attempt (up to a bound) so that a server that is
// down is not hammered.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "channel.h"
#include "filo_fermabile.h"
#include "vista.h"

namespace web {

struct AttesePerdita {
    // A feed that sends nothing for this long is taken for lost (the server
    // sends a frame at least once a second).
    std::chrono::milliseconds silenzio{3000};
    std::chrono::milliseconds prima_attesa{200};
    std::chrono::milliseconds massima_attesa{5000};
};

// The game server's key file beside its log (log.txt's directory), or ""
// without a log.
std::string chiave_accanto(const std::string& log);

class Osservatore {
 public:
    Osservatore(protocol::Destinazione dove, Vetrina& vetrina, AttesePerdita attese = {});
    Osservatore(const Osservatore&) = delete;
    Osservatore& operator=(const Osservatore&) = delete;

    // The file holding the game server's key for its own page (read again at
    // every connection, since the server draws a new one at each start);
    // without it, or while it cannot be read, the page asks as any watcher.
    // Called before avvia().
    void usa_chiave(const std::string& percorso) { chiave_ = percorso; }

    void avvia();

 private:
    void ciclo();
    // One connection, from connect to its end. True when a frame came.
    bool sessione();
    void attendi(std::chrono::milliseconds quanto);
    bool fermato() const;  // the stop pipe has been written to

    protocol::Destinazione dove_;
    Vetrina& vetrina_;
    AttesePerdita attese_;
    std::string chiave_;
    // Last: its thread is stopped and joined before the members it uses go.
    FiloFermabile filo_;
};

}  // namespace web
