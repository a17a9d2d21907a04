// The recording of one match, as the server writes it into partite/ and as
// replays read it back: a versioned text of lines, one event a line, so a
// recording cut short by a stopped server is still whole up to its last
// line. docs/partite.md describes the format for people and scripts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feed.h"
#include "protocol.h"

namespace protocol {

// The first line of every recording.
inline constexpr std::string_view REGISTRAZIONE_INTESTAZIONE = "tesoro-partita 1";

// What one event of a match did to one player.
enum class Atto : char {
    Entra = 'e',    // spawned on the map
    Mossa = 'm',    // a move answered with a position (moved, bumped or took a clue)
    Assente = 'a',  // its connection dropped: its place is kept
    Torna = 't',    // came back and took its place again
    Esce = 'x',     // left the map (the leave command, a lost connection, a grace time over)
};

// The word of an event in the recording ("entra", "mossa", ...).
const char* nome_atto(Atto a);

struct EventoRegistrato {
    long ms = 0;  // milliseconds since the map was made
    Atto atto = Atto::Entra;
    int riga = 0;
    int colonna = 0;
    int indizi = 0;
    std::string nick;  // in the escaped form of the event log
};

struct PartitaRegistrata {
    long partita = 0;  // the match number in its server's run
    long inizio = 0;   // when its map was made, seconds since 1970 (UTC)
    // 20 rows of 20 cells, in the feed's cell codes: the whole map as it
    // was made, before any player stood on it.
    std::vector<std::string> mappa;
    std::vector<EventoRegistrato> eventi;  // in time order
    std::optional<EsitoFeed> esito;        // absent when the recording was cut short
    long persi = 0;                        // events the server could not keep up with
    bool intera = false;                   // it ends with its "fine" line
};

// The lines of a recording, as the server writes them.
std::string intestazione_registrazione(long partita, long inizio, const std::vector<std::string>& mappa);
std::string riga_evento(const EventoRegistrato& e);
// The same line appended to out, with no allocation of its own.
void aggiungi_evento(std::string& out, const EventoRegistrato& e);
std::string riga_esito(long ms, const EsitoFeed& e);
std::string riga_persi(long ms, long quanti);
inline constexpr std::string_view REGISTRAZIONE_FINE = "fine";

// Reads a whole recording. A recording cut short (no outcome, no "fine",
// perhaps a last line cut in the middle) is taken up to its last whole
// line. Anything else that is not the format, a header or a map that is
// not whole, a line that does not parse, a number out of its range, a time
// that goes back, is refused: nullopt, and errore says what and where.
std::optional<PartitaRegistrata> leggi_registrazione(std::string_view testo, std::string& errore);

// The outcome of a whole recording from its last bytes alone (at least its
// last two lines and the newline before them): nullopt when they do not end
// with an outcome line and "fine". partita goes into the outcome.
std::optional<EsitoFeed> esito_in_coda(std::string_view coda, long partita);

}  // namespace protocol
