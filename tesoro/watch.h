// What the feed's frames become for the player: the words that name the
// winner of a match, a nickname made readable again, and a glyph that stays
// with each watched player from one frame to the next.
#pragma once

#include <string>
#include <vector>

#include "feed.h"
#include "state.h"

namespace tesoro {

// A nickname as the feed writes it (\xNN for bytes outside printable UTF-8,
// a final \... for one that was cut) turned back into its bytes.
std::string nickDalFeed(const std::string& scritto);

// A nickname cut to at most n characters for a line of the screen, with "…"
// in place of what is left out.
std::string nickBreve(const std::string& nick, std::size_t n);

// The end of a match in words: who won and why. vinta is this player's own
// victory, as the server's victory notice told it.
Avviso testoEsito(const protocol::EsitoFeed& esito, bool vinta);

// Gives each player of the frame a glyph: a player keeps the one it had, a
// player gone frees its glyph, a new one takes the first free letter ('*'
// once all are taken).
void assegnaGlifi(std::vector<Glifo>& glifi, const std::vector<protocol::GiocatoreFeed>& giocatori);

// The glyph of nick; '*' when it has none.
char glifoDi(const std::vector<Glifo>& glifi, const std::string& nick);

}  // namespace tesoro
