// The load generator's scenarios other than the movers. Each prints one
// summary line on standard output and returns the process's exit status.
#pragma once

#include <string>

namespace carico {

// connessioni connections from the address da (127.0.0.1 when empty) send
// wrong-password logins for nick without pause.
int inonda(int porta, int connessioni, double secondi, const std::string& nick, const std::string& da);

// Logs nick in volte times on one connection from da (leaving the game after
// each) and reports how long each login took to be accepted.
int accessi(int porta, const std::string& nick, const std::string& password, int volte, const std::string& da);

// Logs in n players, has a bot win the match, makes every player learn that
// the match is over, and reports how long each player took, from its
// next-match signal, to log in again and be spawned.
int riaccesso(int porta, const std::string& prefisso, int n, const std::string& password);

// Logs in n players that then send nothing for secondi seconds. With
// a_fine_partita, the first player logs in and stays idle in the game, a
// bot wins the match, and the other players log in after the victory: the
// winner's hand-over waits for the idle player while the others wait for
// the next map.
int fermi(int porta, const std::string& prefisso, int n, const std::string& password, double secondi,
          bool a_fine_partita);

// Opens n connections that send nothing (at the front desk, they never ask
// for anything) and holds them for secondi seconds; "pronti=" is printed once
// they are all open, then "chiuse_dal_server=" whenever the server has
// closed more of them.
int aperte(int porta, int n, double secondi);

// Opens n connections at once, then asks each for one login at the front
// desk; reports how long the connections took to be accepted.
int folla(int porta, int n);

// Times volte refused logins of nick (an account, with a wrong password) and
// as many of nicknames with no account, alternating, each on a connection of
// its own from an address of its own; reports the median time of each kind.
int rifiuti(int porta, const std::string& nick, int volte);

// Prints a salted hash of password in the account file's form.
int hash(const std::string& password);

}  // namespace carico
