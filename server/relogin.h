// The cheap automatic login after a match. A connection that has logged in
// keeps a keyed digest of the nickname and verified password (never the
// password itself); the login its client sends right after the next-match
// signal is accepted by comparing digests, without a new password hash.
#pragma once

#include <array>
#include <cstdint>
#include <string>

using Impronta = std::array<unsigned char, 32>;

// What a connection remembers of its last verified login.
struct AccessoRicordato {
    bool valido = false;
    Impronta impronta{};
};

// The HMAC-SHA-256 of nick ":" password under this run's secret key, which is
// drawn from the system's random source at first use and never leaves memory.
Impronta impronta_accesso(const std::string& nick, const std::string& password);

// Remembers a login just verified by its hash.
void ricorda_accesso(AccessoRicordato& r, const std::string& nick, const std::string& password);

// Whether nick and password are those remembered; the digests are compared
// in constant time.
bool accesso_ricordato(const AccessoRicordato& r, const std::string& nick, const std::string& password);

// SHA-256 of the bytes, and HMAC-SHA-256 with the key: exposed for their tests.
Impronta sha256(const std::string& dati);
Impronta hmac_sha256(const std::string& chiave, const std::string& dati);
