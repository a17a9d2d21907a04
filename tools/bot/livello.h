// How well a bot plays: its pace, how often it makes a move a player would
// not make, and whether it searches the map or wanders. A newcomer's first
// matches are against facile bots, which a player who walks at random but
// follows every clue beats more often than it loses to them.
#pragma once

#include <optional>
#include <string_view>

#include "channel.h"

namespace bot {

using Millis = protocol::Millis;

struct Stile {
    Millis pausa_min{200};  // pause before each move, drawn between the two
    Millis pausa_max{400};
    int percento_a_caso = 0;  // moves out of 100 made in a random direction
    bool esplora = true;      // heads for the nearest unseen cell; else wanders at random
};

enum class Livello { Facile, Normale, Esperto };

// "facile", "normale" or "esperto"; none for any other text.
std::optional<Livello> livello_da_nome(std::string_view nome);
const char* nome_livello(Livello l);
Stile stile_di(Livello l);

}  // namespace bot
