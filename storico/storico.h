// What an event log says about the matches: the lines of the server's log are
// recognised by their formats (formati.h), and every other line is skipped
// and counted.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "righe.h"

namespace storico {

enum class TipoRiga {
    NuovaMappa,     // a match has begun
    Vittoria,       // a player has reached the treasure and won the match
    VittoriaTempo,  // the clock ran out and the top scorer won the match
    Nota,           // any other line the server writes (a map dump row included)
    Ignota,         // anything else: a foreign, torn or unknown line
};

// What a line says beyond its kind: the winner and clues of a victory, the
// timestamp of a new map.
struct Dettagli {
    std::string vincitore;  // as the log holds it
    int indizi = -1;        // the winner's clues; -1 when the line does not tell
    std::string data;       // the timestamp of a new map
};

// Classifies one whole line (without its "\n"). For a victory, *vincitore
// gets the winner's nickname as the log holds it.
TipoRiga tipo_di_riga(std::string_view riga, std::string* vincitore);
TipoRiga tipo_di_riga(std::string_view riga, Dettagli& dettagli);

enum class ModoVittoria { Tesoro, Tempo };

// One victory, as the log tells it.
struct PartitaChiusa {
    std::string data;  // timestamp of the match's "Nuova mappa generata in data %s" line ("" if not seen)
    long numero = 0;   // the match's number since its server started (its maps counted from the start
                       // line), as the server numbers it on its feed; 0 when its map was not seen
    ModoVittoria modo = ModoVittoria::Tesoro;
    std::string vincitore;  // as the log holds it (escaped form)
    int indizi = -1;        // the winner's clues; -1 when the line does not tell
};

// The tally of a log. It grows with the distinct nicknames that won, never
// with the length of the log.
struct Storico {
    long partite = 0;         // maps generated
    long vittorie = 0;        // victory lines of both kinds
    long vittorie_tempo = 0;  // of which at the time-out
    long righe = 0;           // lines read
    long righe_ignorate = 0;
    std::map<std::string, long> vittorie_di;         // winner's nickname -> victories of both kinds
    std::map<std::string, long> vittorie_tesoro_di;  // -> victories by reaching the treasure
    std::map<std::string, long> vittorie_tempo_di;   // -> victories at the time-out
    // Called for each victory line, in the order of the log, when set.
    std::function<void(const PartitaChiusa&)> su_partita;

    // Takes one line of the log into account. A line that was too long or
    // cut short by the end of the file is ignored whatever it holds.
    void aggiungi(const Riga& riga);
    // The match the lines read so far are in: its number since its server
    // started (0 before its map) and the timestamp of its map.
    long partita_in_corso() const { return mappe_dall_avvio_; }
    const std::string& data_partita_in_corso() const { return data_mappa_; }

 private:
    void conta_vittoria(ModoVittoria modo, const Dettagli& d);
    std::string data_mappa_;     // the timestamp of the last new map seen
    long mappe_dall_avvio_ = 0;  // maps since the last start line of the server
};

}  // namespace storico
