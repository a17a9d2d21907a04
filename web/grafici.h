// The charts of the history page, drawn here as inline SVG: plain shapes and
// text with presentation attributes, no script and no style attribute, so
// that they pass the page's Content-Security-Policy.
#pragma once

#include <map>
#include <string>

#include "storico_web.h"

namespace web {

// Horizontal bars of the players with most victories (at most massimo),
// treasure and time-out victories side by side in one bar.
std::string grafico_vittorie(const std::map<std::string, Vittorie>& vittorie, std::size_t massimo);

// Columns of the matches won on each of the last giorni days that have any.
std::string grafico_giorni(const std::map<std::string, long>& per_giorno, std::size_t giorni);

}  // namespace web
