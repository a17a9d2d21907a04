// The fields of the line formats of our own (the match feed and the match
// recordings): one word taken off the front of a line, a bounded decimal
// number, and the names of the outcome kinds. Written once here so that the
// two formats read and write them alike.
#pragma once

#include <charconv>
#include <string_view>
#include <system_error>

#include "feed.h"

namespace protocol::campi {

// The first word of testo (up to a space), removing it and the space after.
inline std::string_view parola(std::string_view& testo) {
    const std::size_t spazio = testo.find(' ');
    const std::string_view p = testo.substr(0, spazio);
    testo.remove_prefix(spazio == std::string_view::npos ? testo.size() : spazio + 1);
    return p;
}

// A whole decimal number in [minimo, massimo], with no sign and no other byte.
template <typename T>
bool numero(std::string_view testo, T minimo, T massimo, T& valore) {
    if (testo.empty() || testo.front() < '0' || testo.front() > '9') return false;
    T v{};
    auto [fine, errore] = std::from_chars(testo.data(), testo.data() + testo.size(), v);
    if (errore != std::errc{} || fine != testo.data() + testo.size()) return false;
    if (v < minimo || v > massimo) return false;
    valore = v;
    return true;
}

// "tesoro", "tempo" or "nessuno".
const char* nome_modo(Modo m);

// The outcome kind of its name; false for any other word.
bool modo_da_nome(std::string_view nome, Modo& modo);

}  // namespace protocol::campi
