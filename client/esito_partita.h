// How the match that has just ended ended, asked of the server's feed on a
// second connection of its own, so that the end-of-match screens can say who
// won and why. The game's own connection is never touched.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "feed.h"

// The outcome of the match the server has just ended, from the feed of the
// server that sock is connected to. None when the feed cannot be opened, is
// refused, or tells no outcome of that match within attesa.
std::optional<protocol::EsitoFeed> esitoUltimaPartita(int sock, std::chrono::milliseconds attesa);

// The line under an end-of-match screen: for the winner (vinto set), why it
// won; for the others, who won and why. Ends with a newline.
std::string rigaEsito(const protocol::EsitoFeed& esito, bool vinto);
