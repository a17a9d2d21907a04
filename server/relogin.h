// The cheap automatic login after a match. A connection that has logged in
// keeps a keyed digest of the nickname, the verified password and the
// password field of utenti.txt that accepted it (never the password
// itself); the login its client sends right after the next-match signal is
// accepted by comparing digests, without a new password hash, as long as
// the account's line still holds that field. Once the host has changed or
// removed the line, the login is checked against the file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using Impronta = std::array<unsigned char, 32>;

// What a connection remembers of its last verified login.
struct AccessoRicordato {
    bool valido = false;
    Impronta impronta{};
};

// The HMAC-SHA-256 of nick ":" password "\n" campo under this run's secret
// key, which is drawn from the system's random source at first use and never
// leaves memory. A field holds no "\n", so the text splits one way only.
Impronta impronta_accesso(const std::string& nick, const std::string& password, const std::string& campo);

// Remembers a login just verified by its hash against the field campo.
void ricorda_accesso(AccessoRicordato& r, const std::string& nick, const std::string& password,
                     const std::string& campo);

// Whether nick and password are those remembered and one of campi (the
// account's fields in the file now) is the field they were verified
// against; the digests are compared in constant time.
bool accesso_ricordato(const AccessoRicordato& r, const std::string& nick, const std::string& password,
                       const std::vector<std::string>& campi);

// SHA-256 of the bytes, and HMAC-SHA-256 with the key: exposed for their tests.
Impronta sha256(const std::string& dati);
Impronta hmac_sha256(const std::string& chiave, const std::string& dati);
