// The world list as the picker shows it: every world of the list with what
// its feed last told (players, the match and its clock) or that it does not
// answer, in the order shown, and the world the cursor is on. No socket and
// no terminal here: the picker's loop feeds it, the screen draws it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "feed.h"
#include "mondi.h"
#include "scheduler.h"

namespace tesoro {

// What is known of a world.
enum class StatoMondo {
    Attesa,  // asked, no answer yet
    Vivo,    // its feed sends frames
    Pieno,   // it answers but turns watchers away: it can be joined, not watched
    Giu,     // it does not answer
};

struct MondoVivo {
    protocol::Mondo mondo;
    StatoMondo stato = StatoMondo::Attesa;
    protocol::Istantanea ultima;  // the last frame, while Vivo
    bool risposto = false;        // it has answered or failed at least once
};

// What a key asks of the picker.
enum class AzioneMondi { Nessuna, Gioca, Guarda, Esci };

class ElencoVivo {
 public:
    explicit ElencoVivo(std::vector<protocol::Mondo> mondi);

    std::size_t quanti() const { return mondi_.size(); }
    const MondoVivo& mondo(std::size_t i) const { return mondi_.at(i); }

    void frame(std::size_t i, const protocol::Istantanea& s);
    // The feed failed: rifiutato when the world said it has no room for a watcher.
    void perso(std::size_t i, bool rifiutato);
    // Every world has answered or failed once: the screen is complete.
    bool completo() const;

    // The worlds in the order shown: the fullest first (where the others
    // are playing), then those still asked, then those that do not answer;
    // worlds alike keep the order of the list.
    std::vector<std::size_t> ordine() const;
    // The world under the cursor (an index into the list). The cursor stays
    // on its world when the order changes.
    std::size_t scelto() const { return scelto_; }
    void scegli(const std::string& nome);

    // Acts on a key: moves the cursor, or says what the player asks.
    AzioneMondi tasto(int k);

    bool aiuto = false;  // the help screen stands over the list
    std::string avviso;  // a notice under the list (a world that could not be joined)

 private:
    void sposta(int passo);

    std::vector<MondoVivo> mondi_;
    std::size_t scelto_ = 0;
};

}  // namespace tesoro
