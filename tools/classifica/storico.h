// What an event log says about the matches: the lines of the server's log are
// recognised by their fixed texts, and every other line is skipped and counted.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "righe.h"

namespace classifica {

enum class TipoRiga {
    NuovaMappa,  // a match has begun
    Vittoria,    // a player has won the match
    Nota,        // any other line the server writes (a map dump row included)
    Ignota,      // anything else: a foreign, torn or unknown line
};

// Classifies one whole line (without its "\n"). For a victory, *vincitore
// gets the winner's nickname as the log holds it.
TipoRiga tipo_di_riga(std::string_view riga, std::string* vincitore);

struct Storico {
    long partite = 0;   // maps generated
    long vittorie = 0;  // victory lines
    long righe = 0;     // lines read
    long righe_ignorate = 0;
    std::map<std::string, long> vittorie_di;  // winner's nickname -> victories

    // Takes one line of the log into account. A line that was too long or
    // cut short by the end of the file is ignored whatever it holds.
    void aggiungi(const Riga& riga);
};

}  // namespace classifica
