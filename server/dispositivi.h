// The devices an account has logged in from, by a token of their own.
//
// A front end that sends the device login request gets, after each
// successful login, a fresh random token for that device and account. With
// its next login of the account it sends the token back: the password is
// verified as always, but the login does not wait for the account's turn
// while the account is under attack, as from an address the owner used
// before. So an owner on a network never seen before still gets in,
// however many fresh addresses guess at the account.
//
// Only a SHA-256 of each token is kept, in memory for this run: at most
// GETTONI_PER_ACCOUNT per account (the newest) and MAX_ACCOUNT_CON_GETTONI
// accounts (the least recently used go). Each token serves one login: a
// success replaces it with a new one, a wrong password forgets it. No token
// is ever written to the log.
#pragma once

#include <cstddef>
#include <string>

#include "lock.h"

inline constexpr std::size_t LUNG_GETTONE = 64;  // hexadecimal digits
inline constexpr std::size_t GETTONI_PER_ACCOUNT = 8;
inline constexpr std::size_t MAX_ACCOUNT_CON_GETTONI = 4096;

// Whether testo is a token's form: LUNG_GETTONE lowercase hexadecimal digits.
bool forma_gettone(const std::string& testo);

// Whether gettone is one of nick's devices' now.
bool gettone_valido(const std::string& nick, const std::string& gettone);

// Forgets gettone for nick (a wrong password came with it).
void gettone_revoca(const std::string& nick, const std::string& gettone);

// A new token for nick's device, remembered in place of vecchio (when it
// was nick's); "" when the system's random source fails.
std::string gettone_nuovo(const std::string& nick, const std::string& vecchio);
