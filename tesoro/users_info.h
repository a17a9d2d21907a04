// Reading the users-info text into the players list.
#pragma once

#include <string>
#include <vector>

#include "state.h"

namespace tesoro {

// Every well-formed line of the text, in its order (the latest login first);
// lines that do not have the users-info layout are skipped.
std::vector<GiocatoreInfo> leggiInfoUtenti(const std::string& testo);

// The player of the list standing on (riga, colonna) other than nick; null if none.
const GiocatoreInfo* giocatoreIn(const std::vector<GiocatoreInfo>& giocatori, int riga, int colonna,
                                 const std::string& nick);

// Whether nick is in the list.
bool inElenco(const std::vector<GiocatoreInfo>& giocatori, const std::string& nick);

}  // namespace tesoro
