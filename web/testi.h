// The words the pages say about a world, written here once: the pages
// rendered by the server escape them, and the JSON the page's script polls
// carries them, so the script only puts them in place and holds no text of
// its own.
#pragma once

#include <cstddef>
#include <string>

#include "feed.h"

namespace web {

// The notice of a world whose game server does not answer, on the pages and
// in /salute.
inline constexpr const char* NON_RAGGIUNGIBILE = "server non raggiungibile";

// "Partita 3 in corso: 0:12 trascorsi, 1:48 alla fine" and the like, for the
// match s; mai_visto: no frame has come yet, raggiungibile: the feed is live.
std::string testo_stato(bool mai_visto, bool raggiungibile, const protocol::Istantanea& s);

// The letter that stands for the i-th player of the list on the grid.
std::string glifo(std::size_t i);

// "nick, N indizi, [r][c]" (", assente" after it while its place is kept).
std::string testo_giocatore(const protocol::GiocatoreFeed& g);

// "Partita 4: bot-1 ha trovato il tesoro" and the like.
std::string testo_esito(const protocol::EsitoFeed& e);

// The outcome of a recorded match as its replay ends: "alice ha trovato il
// tesoro" and the like, or, for a recording cut short (esito null), that it
// stops there.
std::string testo_esito_rivisto(const protocol::EsitoFeed* esito);

// The words of the replay page's script, as a JSON object appended to out:
// its buttons, the pieces of a player's line and the status line's
// template, where %p stands for the match, %t the clock, %k and %n the
// event and how many, %v the speed.
void testi_rivedi(std::string& out);

}  // namespace web
