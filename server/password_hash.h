// Salted password hashing through the system's crypt library, with a bound
// on how many hashes run at once so that a flood of logins cannot take the
// CPU from the game.
#pragma once

#include <string>

// A new salted hash of password ("$y$..."), or "" when it cannot be made.
std::string hash_password(const std::string& password);

// True when campo is a hash the library recognises and password hashes to it.
// Sets riconosciuto to whether campo is in a recognised hash form.
bool verifica_hash(const std::string& campo, const std::string& password, bool& riconosciuto);

// Compares two byte strings in time that depends on their lengths only.
bool uguali_tempo_costante(const std::string& a, const std::string& b);
