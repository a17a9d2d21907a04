// Playing a recorded match back: the match as it stood at any moment of its
// recording, at a chosen speed, paused or one event at a time, with the whole
// map or with the fog of one of its players (the cells that player has
// stood on); and the screen of it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "registrazione.h"
#include "screen_model.h"

namespace tesoro {

// The speeds offered, slowest first; the replay starts at 1x.
inline constexpr double VELOCITA_RIVEDI[] = {0.25, 0.5, 1, 2, 4, 8, 16};

struct PedinaRivista {
    int riga = 0;
    int colonna = 0;
    int indizi = 0;
    bool in_campo = false;
    bool assente = false;
    std::vector<std::vector<bool>> visto;  // cells it has stood on
};

class Riproduzione {
 public:
    explicit Riproduzione(protocol::PartitaRegistrata p);

    // Moves the replay's clock on by the real time passed, at its speed
    // (nothing while paused), applying the events it reaches.
    void trascorre(double secondi_reali);
    // Applies the next event at once and pauses.
    void passo();
    void pausa() { in_pausa_ = !in_pausa_; }
    void piuVeloce();
    void piuLento();
    // The fog: none, then each player in the order they came, then none again.
    void prossimaNebbia();

    bool inPausa() const { return in_pausa_; }
    bool finita() const { return prossimo_ >= p_.eventi.size(); }
    double velocita() const { return VELOCITA_RIVEDI[velocita_]; }
    long ms() const { return static_cast<long>(ms_); }
    // The player whose fog is shown, or "" for the whole map.
    const std::string& nebbia() const;
    const protocol::PartitaRegistrata& partita() const { return p_; }
    const std::map<std::string, PedinaRivista>& pedine() const { return pedine_; }
    const std::vector<std::string>& ordine() const { return ordine_; }
    // Seconds of real time until the next event is due (for the wait of the loop).
    double secondiAlProssimo() const;

 private:
    void applica(const protocol::EventoRegistrato& e);

    protocol::PartitaRegistrata p_;
    std::size_t prossimo_ = 0;
    double ms_ = 0;
    std::size_t velocita_ = 2;
    bool in_pausa_ = false;
    std::size_t nebbia_ = 0;  // 0: none; k: ordine_[k - 1]
    std::map<std::string, PedinaRivista> pedine_;
    std::vector<std::string> ordine_;
};

// A key of the replay screen; false when it asks to leave.
bool tastoRivedi(Riproduzione& r, int k);

// The replay screen for a terminal of the given size.
Griglia componiRivedi(const Riproduzione& r, int righe, int colonne);

}  // namespace tesoro
