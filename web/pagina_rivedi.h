// The replay page of a recorded match: a frame whose script fetches the
// recording as JSON and plays it back in the page (play and pause, faster
// and slower, one event at a time, the fog of any one player or none)
// without reloading; and that JSON, read from the recording by the one
// reader of the format, or the reason it is refused.
#pragma once

#include <string>
#include <string_view>

#include "partite_web.h"

namespace web {

// The largest recording the page plays back; a larger one is offered for
// download only (a browser would struggle with it, and so would a thread
// of ours reading it).
inline constexpr long long MASSIMO_DA_RIVEDERE = 16LL * 1024 * 1024;

// The cell of a list of matches that links to a match's replay and its
// download, or holds a dash when it has no recording; base: the world's.
void cella_rivedi(std::string& out, const VoceRegistrazione* v, std::string_view base);

// mondo: the world's name when the site has many (see cornice).
std::string pagina_rivedi(const VoceRegistrazione& v, std::string_view mondo = {});

// The recording's text as the page's JSON: {"partita":…,"mappa":[…],
// "eventi":[[ms,"atto",riga,colonna,indizi,"nick"],…],"esito":…,"intera":…}
// or {"errore":"…"} with the reader's reason.
std::string json_registrazione(std::string_view testo);

}  // namespace web
