// A nickname read from a log, made safe to pass on: the log may be old,
// foreign or edited by hand, so its names are put back into the escaped form
// the server writes and cut to a bound that keeps every line of the feed,
// the standings and the page within theirs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "formati.h"

namespace storico {

// The longest name passed on, in bytes of its escaped form, cut mark
// included. The server writes names of at most 164.
inline constexpr std::size_t LUNG_MAX_NOME = 256;

// The name in the log's escaped form: printable ASCII and printable UTF-8
// stay, an escape "\xNN" stays as it is, and every other byte (controls,
// format characters, bytes of no character, a backslash that starts no
// escape) becomes "\xNN". A name longer than LUNG_MAX_NOME is cut at a
// character or escape boundary and ends with SEGNO_TAGLIO; one that already
// ends with the mark keeps it.
std::string nome_dal_log(std::string_view nome);

}  // namespace storico
