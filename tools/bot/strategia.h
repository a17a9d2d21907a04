// How a bot plays one match: it follows the clue chain when a text has told
// it where to go, explores the nearest unseen cell otherwise, and learns the
// map from the answers to its moves.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "conoscenza.h"
#include "indizi.h"
#include "livello.h"

namespace bot {

// The server's answer to one move command.
struct Risposta {
    enum class Tipo { Posizione, Vittoria, Finita };
    Tipo tipo = Tipo::Posizione;
    Punto pos;                             // position reply: the player's position after the move
    char codice = protocol::CELLA_LIBERA;  // its cell code: ' ', '#', 'O' or '+'
    std::string testo;                     // the clue text that follows a '+'
};

class Strategia {
 public:
    explicit Strategia(std::uint32_t seme = 1, const Stile& stile = Stile{});

    // A new match from the spawn cell: nothing of the previous map is kept.
    void nuova_partita(Punto spawn);

    // The next move key: w, a, s or d.
    char scegli_tasto();

    // Learns from the answer to the move made with tasto.
    void applica(char tasto, const Risposta& r);

    Punto posizione() const { return pos_; }
    const Conoscenza& conoscenza() const { return mappa_; }
    const Catena& catena() const { return catena_; }

 private:
    // How many moves a cell that held another player stays out of the paths.
    static constexpr int MOSSE_OCCUPATA = 6;

    char tasto_a_caso();
    bool svista();

    Conoscenza mappa_;
    Catena catena_;
    Punto pos_;
    int mosse_ = 0;
    Stile stile_;
    std::mt19937 caso_;
};

}  // namespace bot
