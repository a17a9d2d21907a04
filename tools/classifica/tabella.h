// The terminal table of the match history: texts from the log made safe to
// print, their width in terminal columns, and the aligned table itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "storico.h"

namespace classifica {

// A text from the log as it may be shown on a terminal: valid UTF-8 stays as
// it is; control bytes, invalid bytes and every byte of a malformed sequence
// become "\xNN", and the invisible direction and format characters "\u{XXXX}",
// so nothing in a nickname can move the cursor, recolour or reorder the screen.
// Cut to at most colonne terminal columns, with "…" where it was cut.
std::string testo_sicuro(std::string_view testo, std::size_t colonne);

// Terminal columns that a text made by testo_sicuro takes up.
std::size_t larghezza(std::string_view testo);

// The widest a nickname is shown.
inline constexpr std::size_t COLONNE_NICK = 32;

// The whole report: matches played, victories, ignored lines, and the
// leaderboard (ties share a position).
std::string resoconto(const storico::Storico& s);

}  // namespace classifica
