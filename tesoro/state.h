// Everything the full-screen client knows and shows: the phase it is in, the
// fields being typed, the fogged map, the players list, the clock, the last
// clue and the notices. The screen model draws from it; nothing here touches
// the terminal or the socket.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "feed.h"
#include "local_map.h"
#include "messaggi.h"
#include "partite.h"

namespace tesoro {

// Colours of the screen: the classic client's four and one for other players.
enum class Colore { Normale, Rosso, Verde, Giallo, Blu, Magenta };

enum class Fase {
    Menu,         // the three entries
    Campi,        // typing nickname and password
    Attesa,       // a front-desk request is waiting for its reply
    Gioco,        // a match is being played
    FinePartita,  // the match is over: waiting for the next-match signal
    Guarda,       // watching the match from the feed, with no login
    Classifica,   // the standings, from the feed
    Partite,      // the recent recorded matches, from the server
    Rivedi,       // one of them played back
};

enum class Modulo { NuovoAccount, Login };

// A text in a colour.
struct Avviso {
    std::string testo;
    Colore colore = Colore::Normale;
};

// The glyph that stands for one player on the watched map.
struct Glifo {
    std::string nick;
    char segno = '?';
};

class Riproduzione;

// The history screen: the recent recorded matches as the server listed them.
struct StoricoPartite {
    std::vector<protocol::VocePartita> voci;  // newest first
    std::size_t scelta = 0;                   // the entry the cursor is on
    bool caricato = false;                    // the list has come
    bool inArrivo = false;                    // a request is on its way (the list, or a recording)
    Avviso avviso;                            // why the list or a recording could not be had
};

// One line of the users-info text.
using GiocatoreInfo = protocol::GiocatoreInfo;

struct Stato {
    Fase fase = Fase::Menu;
    Modulo modulo = Modulo::Login;
    int campo = 0;         // 0 the nickname, 1 the password
    std::string nickname;  // as typed; also what the automatic login sends
    std::string password;  // never drawn
    Avviso esito;          // outcome shown on the menu and account screens
    std::string mondo;     // the world's name when tesoro was started on a world list
    std::string host;      // the server as given to tesoro, whose device token is kept
    std::uint16_t porta = 0;

    MappaLocale mappa = {};
    int i = 0;  // the player's row
    int j = 0;  // the player's column
    std::vector<GiocatoreInfo> giocatori;
    int tempo = -1;  // seconds elapsed in the match; -1 not known yet
    std::string ultimoIndizio;
    Avviso avviso;  // the panel's last notice
    Avviso banner;  // empty: no banner

    bool regole = false;       // the rules screen stands over whatever is below it
    bool nonRisponde = false;  // an answer is late: said on the status line
    Avviso rete;               // the connection dropped, or is back: said on the status line

    protocol::Istantanea osservata;  // the last frame of the feed
    bool feedVisto = false;          // at least one frame has come since the feed was wanted
    bool feedAssente = false;        // the server offers no feed (or turned this one away)
    std::vector<Glifo> glifi;        // a glyph for each player of osservata

    StoricoPartite partite;
    std::shared_ptr<Riproduzione> rivista;  // Fase::Rivedi: the match played back
};

}  // namespace tesoro
