// The one shortest-path search over the map's cells, for the programs that
// walk a player by its keys (the bot and the tests).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace protocol {

// Breadth-first search from (riga, colonna), trying the move keys in the
// order of tasti at every cell. The search ends at the first neighbour of a
// reached cell for which e_meta holds: the result is the keys from the start,
// the last one stepping (or bumping) into that neighbour. e_meta is asked
// about every neighbour, also one outside the map (a bump into the edge) and
// the start itself (walk away and back); a caller that wants neither says so
// in e_meta. Any other cell is crossed only when it is inside the map and
// percorribile holds for it. None when the start is outside the map or no
// such neighbour can be reached.
std::optional<std::string> percorso_piu_breve(int riga, int colonna, std::string_view tasti,
                                              const std::function<bool(int, int)>& e_meta,
                                              const std::function<bool(int, int)>& percorribile);

}  // namespace protocol
