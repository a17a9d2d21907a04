// The watchers' feed: a read-only, line-based stream of the state of a world,
// for programs that show a match without playing in it (tesoro's watch mode,
// tesoro-web, a shell script). The server encodes a frame once per update and
// sends the same bytes to every watcher; readers decode frames with
// LettoreFeed. docs/feed.md describes the format for people and scripts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol.h"

namespace protocol {

// The front-desk request byte that opens a feed. The classic client never
// sends it on its game connection, only as the first byte of a connection
// of its own that reads how a match ended.
inline constexpr char OSSERVA = 'o';

// The first line the server sends on a feed, before any frame.
inline constexpr std::string_view FEED_INTESTAZIONE = "tesoro-feed 1";
inline constexpr int FEED_VERSIONE = 1;

// The only line sent, after the header line, to a watcher that is turned
// away; the connection is then closed.
inline constexpr std::string_view FEED_RIFIUTO_TROPPI = "rifiutato troppi-osservatori";
inline constexpr std::string_view FEED_RIFIUTO_INDIRIZZO = "rifiutato troppi-da-questo-indirizzo";

// How many standings rows one frame carries at most, best first.
inline constexpr std::size_t FEED_MAX_CLASSIFICA = 100;

// The cells of the map of a finished match, as the feed writes them (one
// character each, so that a row is a word a shell can read).
inline constexpr char FEED_LIBERA = '.';
inline constexpr char FEED_OSTACOLO = '#';
inline constexpr char FEED_TESORO = '@';
inline constexpr char FEED_GIOCATORE = 'O';
// A clue is its number in the chain, '0' to '3'.

// Where the match stands.
enum class StatoPartita {
    InCorso,  // a map is out and its clock runs
    Finita,   // the match is over, the next map is not yet made
    Attesa,   // no map yet (the server has just started)
};

// How a match ended.
enum class Modo {
    Tesoro,   // a player reached the treasure
    Tempo,    // the clock ran out and the top scorer won
    Nessuno,  // the clock ran out with nobody to win it
};

// One player of the running match. Nicknames are always in the escaped form
// the event log uses (printable UTF-8; every other byte and the backslash as
// \xNN), so a nickname is one word of text with no line break in it.
struct GiocatoreFeed {
    std::string nick;
    int riga = 0;
    int colonna = 0;
    int indizi = 0;
    // Its connection dropped: its place is kept for its return this many
    // more seconds (-1: it is playing).
    int assente = -1;
};

// The outcome of the last finished match.
struct EsitoFeed {
    long partita = 0;  // its match number
    Modo modo = Modo::Nessuno;
    std::string vincitore;  // empty when modo is Nessuno
    int indizi = 0;         // the winner's clues
};

// One row of the standings: victories since the log began.
struct VoceClassifica {
    std::string nick;
    long tesoro = 0;  // matches won by reaching the treasure
    long tempo = 0;   // matches won at the time-out
};

// Everything one frame says.
struct Istantanea {
    long partita = 0;  // match number, counted from 1 since the server started; 0 before the first map
    int secondi = 0;   // seconds elapsed in the match
    StatoPartita stato = StatoPartita::Attesa;
    std::vector<GiocatoreFeed> giocatori;
    std::optional<EsitoFeed> esito;
    // The whole map of the match that has just ended: present only while
    // stato is Finita, never while a match runs. Rows of COLONNE cells.
    std::vector<std::string> mappa;
    std::vector<VoceClassifica> classifica;  // at most FEED_MAX_CLASSIFICA, best first
    long nicknames_in_classifica = 0;        // how many nicknames have a victory at all
    // The server's run: a word drawn afresh at each start (at most
    // FEED_MAX_AVVIO letters and digits), so that match 1 of one run is not
    // taken for match 1 of another; empty when the server sends none.
    std::string avvio;
};
inline constexpr std::size_t FEED_MAX_AVVIO = 32;

// The bytes of one frame, ending with its "fine" line.
std::string codifica_feed(const Istantanea& s);

// Reads a feed from the bytes as they arrive, in pieces of any size. Lines
// longer than a bound, unknown lines and malformed frames are skipped, so a
// reader never grows without bound nor trusts what it reads.
class LettoreFeed {
 public:
    enum class Esito {
        Niente,     // no whole frame yet
        Frame,      // a frame is ready: take it with ultima()
        Rifiutato,  // the server turned this watcher away (motivo() says why)
        Estraneo,   // the first line is not a feed header: not a feed
    };

    // Takes n more bytes. Call prossimo() until it returns Niente. After
    // Rifiutato or Estraneo the reader stops: prossimo() returns Niente.
    // A first line with another version number is Estraneo too.
    void aggiungi(const char* dati, std::size_t n);
    Esito prossimo();

    const Istantanea& ultima() const { return ultima_; }
    // The whole refusal line, e.g. FEED_RIFIUTO_TROPPI.
    const std::string& motivo() const { return motivo_; }

 private:
    Esito leggi_riga(std::string_view riga);
    void inizia_frame(std::string_view resto);
    Esito chiudi_frame();
    bool leggi_campo(std::string_view chiave, std::string_view resto);
    bool leggi_giocatore(std::string_view chiave, std::string_view resto);
    Esito ferma(Esito e);  // after a refusal or a foreign first line: nothing more is read

    std::string buffer_;
    std::size_t letto_ = 0;
    bool intestazione_vista_ = false;
    bool scarta_fino_a_capo_ = false;
    bool fermo_ = false;
    bool in_frame_ = false;
    long giocatori_attesi_ = -1;   // from the frame's "giocatori" line; -1 before it
    long classifica_attese_ = -1;  // from its "classifica" line
    Istantanea in_corso_;
    bool frame_valido_ = true;
    Istantanea ultima_;
    std::string motivo_;
};

}  // namespace protocol
