// What the pages show at one moment: the last frame of the feed, whether the
// game server is reachable, the last outcomes seen, and the JSON of it all,
// encoded once per change and shared by every request.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "feed.h"

namespace web {

// How many outcomes of past matches the live page lists, and how many rows of
// the standings.
inline constexpr std::size_t ESITI_MOSTRATI = 5;
inline constexpr std::size_t CLASSIFICA_MOSTRATA = 20;

struct Vista {
    long versione = 0;  // grows by one at every change
    bool raggiungibile = false;
    bool mai_visto = true;  // no frame has come yet since the start
    protocol::Istantanea partita;
    std::vector<protocol::EsitoFeed> esiti;  // newest first
    std::string json;                        // /stato.json
};

// "in_corso", "finita" or "attesa", as the JSON names the state of a match.
const char* nome_stato(protocol::StatoPartita s);

// The JSON of /stato.json for v (its json field aside).
std::string json_di(const Vista& v);

// The shared current view. The feed's thread changes it; the HTTP threads
// take the current one, which stays valid for as long as they hold it.
class Vetrina {
 public:
    Vetrina();
    void nuovo_frame(const protocol::Istantanea& s);
    void feed_perso();
    std::shared_ptr<const Vista> attuale() const;

 private:
    void pubblica(Vista v);

    mutable std::mutex mutex_;
    std::shared_ptr<const Vista> vista_;
    // Touched only by the feed's thread.
    long versione_ = 0;
    std::deque<protocol::EsitoFeed> esiti_;
    std::string avvio_esito_;  // the server's run of the newest outcome
    protocol::Istantanea ultima_;
    bool mai_visto_ = true;
};

}  // namespace web
