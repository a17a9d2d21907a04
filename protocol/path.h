// The one shortest-path search over the map's cells, for the programs that
// walk a player by its keys (the bot and the tests).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace protocol {

// Breadth-first search from (riga, colonna), trying the move keys in the
// order of tasti at every cell. The search ends at the first cell reached for
// which e_meta holds: the result is the keys from the start, the last one
// stepping (or bumping) into that cell. Any other cell is crossed only when
// percorribile holds for it; cells outside the map are never reached. None
// when the start is outside the map or no such cell can be reached.
std::optional<std::string> percorso_piu_breve(int riga, int colonna, std::string_view tasti,
                                              const std::function<bool(int, int)>& e_meta,
                                              const std::function<bool(int, int)>& percorribile);

}  // namespace protocol
