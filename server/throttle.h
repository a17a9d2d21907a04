// Throttling of logins and registrations, per peer address and per account,
// so that nobody can guess passwords quickly, keep the password hashes busy
// or fill the event log from the front desk.
//
// Only what an attacker needs costs budget: wrong passwords (and other
// refused logins) and refused registrations. Correct logins and accepted
// registrations from one address, such as a crowd of bots, pass freely, only
// ten at a time. Throttled requests are answered "n" at once, without
// hashing and without a log line each: every address with throttled
// requests gets one summary line a minute.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "indirizzo.h"
#include "lock.h"
#include "world.h"

namespace freno {

// Leave to verify one login of nick from the address. The constructor waits for it as the policy says, holding no lock
// of the game while it waits. A request let through counts as a failure of
// the address and of the account unless riuscito() is called before the
// permission is destroyed.
class PermessoLogin {
 public:
    // dispositivo: the login comes with a good token of one of the
    // account's devices, which goes ahead of the account's turns as an
    // address of the account's own does.
    PermessoLogin(const ChiaveIndirizzo& indirizzo, const std::string& nick, bool dispositivo = false)
        EXCLUDES(mymutex);
    ~PermessoLogin();
    PermessoLogin(const PermessoLogin&) = delete;
    PermessoLogin& operator=(const PermessoLogin&) = delete;

    bool concesso() const { return concesso_; }
    void riuscito() { riuscito_ = true; }
    // The login was refused before any verdict (no place at the hashes): it
    // counts against neither the address nor the account.
    void senza_verdetto() { senza_verdetto_ = true; }

 private:
    ChiaveIndirizzo indirizzo_;
    std::string nick_;
    bool concesso_ = false;
    bool riuscito_ = false;
    bool senza_verdetto_ = false;
};

// Leave to serve one registration from the address. Let through, it counts as
// refused unless accettata(nick) is called.
class PermessoRegistrazione {
 public:
    explicit PermessoRegistrazione(const ChiaveIndirizzo& indirizzo) EXCLUDES(mymutex);
    ~PermessoRegistrazione();
    PermessoRegistrazione(const PermessoRegistrazione&) = delete;
    PermessoRegistrazione& operator=(const PermessoRegistrazione&) = delete;

    bool concesso() const { return concesso_; }
    // The registration of nick was accepted: the address becomes one of the
    // account's own.
    void accettata(const std::string& nick) {
        accettata_ = true;
        nick_ = nick;
    }
    // Refused for want of a place at the hashes: not counted as a refusal
    // of the address, and the stores get their registration back.
    void senza_posto() { rifiuto_contato_ = true; }
    // Counts the refusal now; true when it may have its own log line, false
    // when the address is over its budget of refusals and only the summary
    // line will count it.
    bool rifiutata() EXCLUDES(mymutex);

 private:
    ChiaveIndirizzo indirizzo_;
    std::string nick_;
    bool concesso_ = false;
    bool accettata_ = false;
    bool rifiuto_contato_ = false;
};

// Counts a refusal of the address that writes a log line but costs no hash
// (a registration refused, a login for a nickname already in the game).
// True when the line may be written; false when the address is over its
// budget: the summary line counts it instead, after a pause.
bool rifiuto_da_registrare(const ChiaveIndirizzo& indirizzo) EXCLUDES(mymutex);

// Writes the summary lines of the minutes that have ended and forgets the
// addresses and accounts whose window is over. Called by the permissions
// themselves; exposed for the acceptor's idle moments.
void riordina();

// For a harness that drives many front desks in one process, each as a
// fresh run: forgets every address and account (none may be in use) and sets
// the pause of throttled requests.
void azzera(std::chrono::milliseconds pausa);

// How many addresses and accounts the tables hold now.
std::size_t indirizzi_tenuti();
std::size_t account_tenuti();

// How many requests of the address wait for their turn now.
std::size_t in_attesa_da(const ChiaveIndirizzo& indirizzo);

}  // namespace freno
