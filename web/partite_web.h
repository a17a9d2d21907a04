// The recordings of a world's matches, as the server leaves them in its
// partite/ directory, for the replay pages and the downloads. The directory
// is the host's (an option of tesoro-web); what a visitor names is only ever
// looked up in the list of the files found there, never joined into a path.
// The list is read again at most every few seconds, by one request at a
// time, and is bounded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "archivio.h"

namespace web {

// The newest recordings listed; older ones are left out of the pages.
inline constexpr std::size_t REGISTRAZIONI_ELENCATE = 10000;

// A recording found in the directory, known by its name without the
// extension ("20270103-011502-000003": the UTC time its map was made and
// the match number).
using VoceRegistrazione = protocol::FileArchivio;

struct ElencoRegistrazioni {
    std::map<std::string, VoceRegistrazione, std::less<>> per_id;
    // The recording listed under id, or nullptr.
    const VoceRegistrazione* di(std::string_view id) const;
    // The recording of match number partita whose map was made at inizio
    // (seconds since 1970, as the log tells it, within a few seconds), or nullptr.
    const VoceRegistrazione* della_partita(long partita, long inizio) const;
};

// A file opened for an answer: its descriptor (owned until given away) and size.
class FileAperto {
 public:
    FileAperto() = default;
    FileAperto(int fd, long long byte) : fd_(fd), byte_(byte) {}
    ~FileAperto();
    FileAperto(const FileAperto&) = delete;
    FileAperto& operator=(const FileAperto&) = delete;
    FileAperto(FileAperto&& altro) noexcept;
    FileAperto& operator=(FileAperto&& altro) noexcept;

    bool aperto() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    long long byte() const { return byte_; }
    // Gives the descriptor away: whoever takes it closes it.
    int rilascia();

 private:
    int fd_ = -1;
    long long byte_ = 0;
};

class PartiteWeb {
 public:
    explicit PartiteWeb(std::string cartella);  // empty: no recordings
    bool presente() const { return !cartella_.empty(); }
    std::shared_ptr<const ElencoRegistrazioni> elenco();
    // The recording listed under id, opened for reading when it is still a
    // regular file no larger than massimo bytes; closed otherwise.
    FileAperto apri(std::string_view id, long long massimo);

 private:
    void leggi();

    std::string cartella_;
    std::mutex lettura_;  // one request at a time reads the directory
    std::mutex mutex_elenco_;
    std::shared_ptr<const ElencoRegistrazioni> elenco_;  // guarded by mutex_elenco_
    std::chrono::steady_clock::time_point letto_il_{};   // guarded by lettura_
    bool letto_una_volta_ = false;                       // guarded by lettura_
};

// The directory of recordings beside a log (its partite/), or "" for none.
std::string partite_accanto(const std::string& log);

}  // namespace web
