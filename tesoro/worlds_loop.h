// The picker's loop: a feed to every world of the list, opened without ever
// blocking and opened again after a failure (waiting longer each time, up to
// a bound), the list redrawn live, until the player picks a world or leaves.
#pragma once

#include <memory>
#include <vector>

#include "drawing.h"
#include "feed_link.h"
#include "worlds.h"

namespace tesoro {

struct Scelta {
    AzioneMondi azione = AzioneMondi::Esci;
    std::size_t mondo = 0;  // with Gioca and Guarda
    bool segnale = false;   // Esci because a signal came
};

class SceltaMondo {
 public:
    SceltaMondo(ElencoVivo& elenco, Terminale& terminale);
    ~SceltaMondo();
    SceltaMondo(const SceltaMondo&) = delete;
    SceltaMondo& operator=(const SceltaMondo&) = delete;

    // Runs until a choice; every feed is closed when it returns.
    Scelta esegui();

 private:
    struct Canale {
        CollegamentoFeed feed;
        Orologio::time_point prossimo{};  // when to try again while closed
        Orologio::time_point ultimoFrame{};
        std::chrono::milliseconds attesa{0};
    };

    void apriDovuti(Orologio::time_point ora);
    void servi(std::size_t i, Orologio::time_point ora);
    void perso(std::size_t i, Orologio::time_point ora);
    int attesaMs(Orologio::time_point ora) const;
    bool leggiTasti(bool leggibile, bool chiusa, Scelta& scelta);
    void chiudiTutti();

    ElencoVivo& elenco_;
    Terminale& terminale_;
    std::vector<std::unique_ptr<Canale>> canali_;
    int lettureVuote_ = 0;
};

}  // namespace tesoro
