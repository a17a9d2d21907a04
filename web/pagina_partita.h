// The live page: the grid with the players (never a secret of the running
// match: the feed holds none), the clock, the players, the last outcomes and
// the top of the standings, all rendered here so that the page reads without
// JavaScript. The element ids are the ones the page's script updates.
#pragma once

#include <string>
#include <string_view>

#include "testi.h"
#include "vista.h"

namespace web {

// mondo: the world's name when the site has many (see cornice).
std::string pagina_partita(const Vista& v, std::string_view mondo = {});

// "nick, N indizi, [r][c]" as the page writes a player (escaped).
std::string descrizione_giocatore(const protocol::GiocatoreFeed& g);

// "Partita 4: alice ha trovato il tesoro" and the like (escaped).
std::string descrizione_esito(const protocol::EsitoFeed& e);

}  // namespace web
