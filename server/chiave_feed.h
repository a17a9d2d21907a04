// The key that lets the host's own web page onto the feed whatever other
// watchers hold: drawn afresh at every start, written to a file of the
// server's working directory that only the server's user can read, and sent
// by the page after the watch request. Whoever can read the file is the
// host (the page runs as the server's user, beside its log).
#pragma once

#include <cstddef>
#include <string_view>

// The file the key is written to, in the working directory.
inline constexpr const char* FILE_CHIAVE_FEED = "osservatore.chiave";

// Draws the key and writes it (64 hex digits and "\n") to FILE_CHIAVE_FEED
// with mode 0600, replacing any older one in one rename. False when it
// could not: then no request carries the key and the places kept for it stay
// empty.
bool crea_chiave_feed();

// Whether what came after the watch request starts with the key ("chiave "
// and the 64 digits); compared in constant time.
bool chiave_feed_giusta(std::string_view dopo);
