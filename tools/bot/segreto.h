// The bots' password file: one password, made at random the first time and
// kept in a file only its owner can read, so that the same bot accounts serve
// run after run and the password never appears on a command line.
#pragma once

#include <string>

namespace bot {

// Reads the password from percorso, creating the file (mode 0600) with a new
// random password when it does not exist. Returns false with *errore set when
// the file cannot be made or read, is not a regular file owned by this user,
// can be read or written by others, or holds no usable password.
bool password_da_file(const std::string& percorso, std::string& password, std::string* errore);

// A random password of letters and digits.
std::string password_casuale();

}  // namespace bot
