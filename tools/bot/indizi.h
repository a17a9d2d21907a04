// The clue chain as a bot follows it: the texts of the clues it has read
// tell where the next clue, and at the end the treasure, stands.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "conoscenza.h"

namespace bot {

struct TestoIndizio {
    Punto prossimo;       // where the next clue (or the treasure) stands
    bool tesoro = false;  // the text gives the treasure's cell
};

// Reads a clue text ("Il prossimo Indizio si trova in coordinate R C\n" or
// "Il Tesoro si trova in coordinate  R C\n"); none for any other text or
// for coordinates outside the map.
std::optional<TestoIndizio> leggi_testo_indizio(std::string_view testo);

class Catena {
 public:
    // The clue at cella_indizio was read and said testo.
    void letto(Punto cella_indizio, const TestoIndizio& testo);

    // meta was walked onto instead of being read: the clue that pointed
    // there is not ours to follow (yet), so the bot explores again.
    void scarta(Punto meta);

    // The cell to bump into next: the treasure once a text named it,
    // otherwise the cell named by the one text whose clue is not read yet.
    std::optional<Punto> meta() const;

    bool tesoro_noto() const;
    int letti() const { return static_cast<int>(letti_.size()); }

 private:
    struct Voce {
        Punto cella;
        TestoIndizio testo;
    };
    bool gia_letto(Punto p) const;
    bool scartato(Punto p) const;

    std::vector<Voce> letti_;
    std::vector<Punto> scartati_;
};

}  // namespace bot
