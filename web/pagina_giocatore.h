// The page of one player: its victories by kind, when it was first and last
// seen, and the last matches it played with their outcome and their replays,
// from the server's log and the recordings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "partite_web.h"
#include "storico_web.h"

namespace web {

// The path of a player's page under a world's base, the nickname escaped as one segment.
std::string link_giocatore(std::string_view base, std::string_view nick);

// nullopt when the log names no such player. mondo: the world's name when
// the site has many (see cornice); registrazioni: null for none.
std::optional<std::string> pagina_giocatore(const Quadro& q, std::string_view nick,
                                            const ElencoRegistrazioni* registrazioni, std::string_view mondo = {});

}  // namespace web
