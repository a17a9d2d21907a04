// Salted password hashing through the system's crypt library, with a bound
// on how many hashes run at once so that a flood of logins cannot take the
// CPU from the game.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "indirizzo.h"
#include "lock.h"
#include "world.h"

// What a place at the hashes is for. Logins go before registrations when
// both wait.
enum class RichiestaHash { Login, Registrazione };

// A place at the password hashes, held for the object's life. The
// constructor waits for one behind a bounded queue, for a bounded time;
// preso() tells whether it got one. A free place goes to a waiting login
// before any registration (one that has waited a second counts as a
// login), and among those to the address handed a place least recently,
// whether or not it has asked since: an address that asks again and again,
// even one request at a time, comes after one that asks seldom. A request
// that finds the queue full takes the place of the one that would be served
// last, when it would be served before it, and is refused otherwise; so no
// number of addresses asking without pause keeps out one that has not been
// served lately. A thread that holds a place and asks again gets it at once
// (a request keeps its place for all its hashes). Waiting and hashing never
// happen under mymutex.
class PostoHash {
 public:
    // A hash on its own or inside a request that holds its place.
    PostoHash() EXCLUDES(mymutex) : PostoHash(ChiaveIndirizzo{}, RichiestaHash::Login) {}
    // A request of the peer address (a key of it, host byte order).
    PostoHash(const ChiaveIndirizzo& indirizzo, RichiestaHash tipo) EXCLUDES(mymutex);
    ~PostoHash();
    PostoHash(const PostoHash&) = delete;
    PostoHash& operator=(const PostoHash&) = delete;
    bool preso() const { return preso_; }

 private:
    bool preso_ = false;
};

// A new salted hash of password ("$y$..."), or "" when it cannot be made
// (no place at the hashes either).
std::string hash_password(const std::string& password) EXCLUDES(mymutex);

// How a stored password field is checked, decided from its text alone,
// without hashing anything.
enum class TipoCampo {
    Chiaro,    // a clear password, compared byte for byte
    Hash,      // a hash of the method this server writes, at no higher cost
    Rifiutato  // a hash of another method, or of a higher cost: it accepts no
               // password and is never computed, so a hand-edited line cannot
               // make one login cost minutes of work
};
TipoCampo tipo_campo(const std::string& campo);

// True when campo is a hash the library recognises and password hashes to it.
// Sets riconosciuto to whether campo is in a recognised hash form; a hash
// field that could not be checked for want of a place is recognised and refused.
bool verifica_hash(const std::string& campo, const std::string& password, bool& riconosciuto) EXCLUDES(mymutex);

// Compares two byte strings in time that depends on their lengths only.
bool uguali_tempo_costante(const std::string& a, const std::string& b);

// One verification of password against a hash made once per run, of the
// method and cost this server writes; its result is thrown away. A login
// refused without any verification calls it, so that a nickname with no
// account costs as long to refuse as a wrong password.
void verifica_fittizia(const std::string& password) EXCLUDES(mymutex);

// How many requests wait for a place at the hashes now.
std::size_t richieste_in_coda();

// How many hash verifications have been computed so far in this process.
unsigned long verifiche_fatte();
