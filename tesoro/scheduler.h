// Which request goes out next while a match is played. One request is in
// flight at a time (the exchange is lock-step); the player's own keys come
// first, the live refresh of the panel only when nothing else waits.
#pragma once

#include <chrono>

namespace tesoro {

using Orologio = std::chrono::steady_clock;

// How often the panel asks for the players list and for the clock.
inline constexpr std::chrono::milliseconds INTERVALLO_AGGIORNAMENTO{1000};

enum class Richiesta { Nessuna, Abbandono, Mossa, Sonda, InfoUtenti, Tempo };

struct Pianificatore {
    Orologio::time_point prossimaInfo{};
    Orologio::time_point prossimoTempo{};

    // A new match: both refreshes are due at once.
    void riparti(Orologio::time_point ora);
    // The request chosen has been sent at ora.
    void inviata(Richiesta r, Orologio::time_point ora);
    // When the next refresh falls due.
    Orologio::time_point prossimaScadenza() const;
};

// In order: the leave key, a queued move, a move that asks the server whether
// the match is over, then the players list and the clock when their time has come.
Richiesta scegliRichiesta(const Pianificatore& p, bool abbandono, bool mossaInCoda, bool sonda,
                          Orologio::time_point ora);

}  // namespace tesoro
