// One bot's whole session: it registers its account (or finds it there), logs in, plays match
// after match (logging in again after each next-match signal) and, when told
// to stop, leaves the game and says goodbye as the terminal client does.
#pragma once

#include <cstdint>
#include <string>

#include "canale.h"
#include "livello.h"

namespace bot {

struct Impostazioni {
    std::string host = "127.0.0.1";
    int porta = 0;
    std::string nick;
    std::string password;
    bool account_fisso = false;  // the account may exist already: a refused
                                 // registration means it does, and the bot logs in
    Millis pausa_min{200};       // pause before each move, drawn between the two
    Millis pausa_max{400};
    Stile stile;                      // how it chooses its moves (its pauses are the two above)
    int fd_stop = -1;                 // readable once the bot is to stop
    int partite_max = 0;              // matches to play; 0 plays until stopped
    Millis limite_risposta{10'000};   // for every answer of the server
    Millis limite_prossima{900'000};  // for the next-match signal
    std::uint32_t seme = 1;
};

struct Bilancio {
    int partite = 0;  // matches finished (victory or match over)
    int vittorie = 0;
    long mosse = 0;
    int indizi_letti = 0;  // clue cells read, over all matches
    bool fermato = false;  // ended because it was told to stop
    std::string errore;    // why it ended otherwise; empty after a clean end
};

Bilancio gioca(const Impostazioni& imp);

}  // namespace bot
