// The live page: the grid with the players (never a secret of the running
// match: the feed holds none), the clock, the players, the last outcomes and
// the top of the standings, all rendered here so that the page reads without
// JavaScript. The element ids are the ones the page's script updates.
#pragma once

#include <string>
#include <string_view>

#include "vista.h"

namespace web {

// mondo: the world's name when the site has many (see cornice).
std::string pagina_partita(const Vista& v, std::string_view mondo = {});

// "Partita 3 in corso: 0:12 trascorsi, 1:48 alla fine" and the like.
std::string stato_testo(const Vista& v);

// The letter that stands for the i-th player of the list on the grid.
std::string glifo(std::size_t i);

// "nick, N indizi, [r][c]" as the page writes a player (escaped).
std::string descrizione_giocatore(const protocol::GiocatoreFeed& g);

// "alice ha trovato il tesoro (partita 3)" and the like (escaped).
std::string descrizione_esito(const protocol::EsitoFeed& e);

}  // namespace web
