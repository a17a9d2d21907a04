// What one bot knows of the map: only what the game has shown it (moves,
// bumps, clue cells), plus cells that another player stood on a short while
// ago. Path finding runs over this knowledge.
#pragma once

#include <array>
#include <functional>
#include <optional>

#include "protocol.h"

namespace bot {

inline constexpr int LATO = protocol::RIGHE;
static_assert(protocol::RIGHE == protocol::COLONNE, "the bot's knowledge is a square");

struct Punto {
    int r = 0;
    int c = 0;
    bool operator==(const Punto&) const = default;
};

enum class Cella : char {
    Ignota = protocol::CELLA_NON_VISTA,           // never seen
    Libera = protocol::CELLA_LIBERA,              // walked on, or seen holding another player
    Ostacolo = protocol::CELLA_OSTACOLO,          // bumped into an obstacle
    Indizio = protocol::CELLA_INDIZIO_LEGGIBILE,  // bumped into a readable clue
};

bool nella_mappa(Punto p);

// The cell next to p in the direction of a move key (w, a, s, d); p itself
// for any other key.
Punto vicino(Punto p, char tasto);

// The move key that leads from da to the adjacent cell a, or 0.
char tasto_verso(Punto da, Punto a);

class Conoscenza {
 public:
    Conoscenza();

    // Outside the map every cell reads as an obstacle.
    Cella cella(Punto p) const;
    void segna(Punto p, Cella c);

    // Another player stands on p: the cell counts as blocked until the move
    // counter reaches fino_a.
    void segna_giocatore(Punto p, int fino_a);
    bool occupata(Punto p, int mossa) const;

    // A cell a path may cross at move number mossa.
    bool percorribile(Punto p, int mossa) const;

    // First key of a shortest path from da into the cell meta (the last step
    // of the path walks or bumps into it), or none when no path exists.
    std::optional<char> passo_verso(Punto da, Punto meta, int mossa) const;

    // First key of a shortest path from da into the nearest cell never seen.
    std::optional<char> passo_verso_ignota(Punto da, int mossa) const;

    int ignote() const;

 private:
    // Breadth-first search from da; a neighbour for which e_meta holds ends
    // the search, every other one must be percorribile to be crossed.
    std::optional<char> primo_passo(Punto da, int mossa, const std::function<bool(Punto)>& e_meta) const;

    std::array<std::array<Cella, LATO>, LATO> celle_;
    std::array<std::array<int, LATO>, LATO> occupata_fino_;
};

}  // namespace bot
