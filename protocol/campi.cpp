/*
 * Holds the two directions between an outcome kind and its word; a word changed in one must change
 * in the other, or written lines no longer read back.
 */
#include "campi.h"

namespace protocol::campi {

const char* nome_modo(Modo m) {
    switch (m) {
        case Modo::Tesoro: return "tesoro";
        case Modo::Tempo: return "tempo";
        case Modo::Nessuno: break;
    }
    return "nessuno";
}

bool modo_da_nome(std::string_view nome, Modo& modo) {
    if (nome == "tesoro") modo = Modo::Tesoro;
    else if (nome == "tempo") modo = Modo::Tempo;
    else if (nome == "nessuno") modo = Modo::Nessuno;
    else return false;
    return true;
}

}  // namespace protocol::campi
