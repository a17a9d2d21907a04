#include "livello.h"

namespace bot {

std::optional<Livello> livello_da_nome(std::string_view nome) {
    if (nome == "facile") return Livello::Facile;
    if (nome == "normale") return Livello::Normale;
    if (nome == "esperto") return Livello::Esperto;
    return std::nullopt;
}

const char* nome_livello(Livello l) {
    switch (l) {
        case Livello::Facile: return "facile";
        case Livello::Normale: return "normale";
        case Livello::Esperto: return "esperto";
    }
    return "normale";
}

Stile stile_di(Livello l) {
    switch (l) {
        // One move a second, three in ten astray.
        case Livello::Facile: return Stile{Millis(800), Millis(1200), 30, true};
        // About two moves a second, one in ten astray; it searches the map.
        case Livello::Normale: return Stile{Millis(400), Millis(650), 10, true};
        // Three moves a second, never astray.
        case Livello::Esperto: return Stile{Millis(200), Millis(400), 0, true};
    }
    return Stile{};
}

}  // namespace bot
