// The history page: the paged list of won matches, newest first, and the
// charts of victories per player and of matches per day.
#pragma once

#include <string>
#include <string_view>

#include "partite_web.h"
#include "storico_web.h"

namespace web {

inline constexpr std::size_t PARTITE_PER_PAGINA = 50;

// The page number asked for in the query value ("" or digits, from 1); a
// value that is no number gives page 1, one past the end the last page.
std::size_t pagina_chiesta(const char* valore);

// mondo: the world's name when the site has many (see cornice);
// registrazioni: the recordings the matches are linked to (null: none).
std::string pagina_storico(const Quadro& q, std::size_t pagina, std::string_view mondo = {},
                           const ElencoRegistrazioni* registrazioni = nullptr);

}  // namespace web
