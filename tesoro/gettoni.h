// The tokens this device was given by the servers it logged in to, one for
// each server (host and port as given to tesoro) and nickname. A token sent
// back with the next login of that account lets the login go ahead of the
// turns that others' failed guesses have booked for the account, so the
// owner gets in from a network the server has never seen.
//
// They live in one private file, gettoni, in $XDG_STATE_HOME/tesoro/ (or
// ~/.local/state/tesoro/): the directory 0700, the file 0600, rewritten
// whole through a temporary file and a rename, under an advisory lock on the
// directory so that two tesoro at once do not lose each other's token. The
// file is read with a bound, and only well-formed lines are taken from it:
// a missing, unreadable, foreign, hand-edited or hostile file only means
// that the login goes without a token. A token is never written anywhere else.
//
// No token is kept when HOME is "/" (or not set): an account with no home of
// its own, such as the one the SSH door runs every player under, is shared,
// and a token kept there would be any player's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tesoro {

inline constexpr std::size_t LUNG_GETTONE = 64;         // hexadecimal digits
inline constexpr std::size_t MAX_GETTONI = 64;          // lines kept, the newest
inline constexpr std::size_t MAX_FILE_GETTONI = 65536;  // bytes read at most
inline constexpr const char* FILE_GETTONI = "gettoni";

// Whether testo is a token's form: LUNG_GETTONE lowercase hexadecimal digits.
bool formaGettone(const std::string& testo);

// The directory of the tokens as the environment names it; "" when none is
// to be kept.
std::string cartellaGettoni();

// The token kept in cartella for nick on host:porta; "" when there is none.
std::string gettoneSalvato(const std::string& cartella, const std::string& host, std::uint16_t porta,
                           const std::string& nick);

// Keeps gettone (of its form) in cartella for nick on host:porta, in place of
// the one kept before; creates the directory when it is not there. False
// when nothing was written.
bool salvaGettone(const std::string& cartella, const std::string& host, std::uint16_t porta, const std::string& nick,
                  const std::string& gettone);

}  // namespace tesoro
