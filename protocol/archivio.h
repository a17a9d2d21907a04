// The recordings in a directory of matches (a server's partite/): the shape
// of their names and the listing of the files found there, shared by the
// server that writes, prunes and serves them and by tesoro-web. What a peer
// or a visitor names is only ever looked up in such a listing, never joined
// into a path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

// The extension of a recording's file.
inline constexpr std::string_view ESTENSIONE_REGISTRAZIONE = ".partita";
// The length of a recording's id: "YYYYMMDD-HHMMSS-NNNNNN".
inline constexpr std::size_t LUNG_ID_REGISTRAZIONE = 22;

// A regular file of the directory whose name ends in the extension.
struct FileArchivio {
    // The name without the extension ("20270103-011502-000003": the UTC time
    // its map was made and the match number, when it has that shape).
    std::string id;
    bool valido = false;  // the id has a recording's shape: partita and inizio come from it
    long partita = 0;     // the match number in its server's run
    long inizio = 0;      // when its map was made, seconds since 1970 (UTC)
    long long byte = 0;
};

// Does the id have the shape of a recording's ("YYYYMMDD-HHMMSS-NNNNNN")?
// The time and number it holds go into partita and inizio.
bool leggi_id_registrazione(std::string_view id, long& partita, long& inizio);

// The recordings of the directory, oldest first (their names sort by time):
// the regular files (never a link) whose names end in the extension, the
// newest `massimo` of them, and of those only the ones with a recording's
// id when solo_validi. A directory that cannot be read lists none.
std::vector<FileArchivio> elenca_registrazioni(const std::string& cartella, std::size_t massimo, bool solo_validi);

}  // namespace protocol
