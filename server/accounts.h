// The account file utenti.txt: one line per account, nickname ":" password
// field "\n". The password field holds a salted hash written by this server,
// or a clear password written by hand. Accounts are only ever added.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "lock.h"
#include "messaggi.h"
#include "world.h"

inline constexpr std::size_t LUNG_RIGA_ACCOUNT = 1024;
inline constexpr std::size_t MAX_NICK = 511;
// A login verifies at most this many hashed fields of its nickname; later
// lines with a hash (only a hand-edited file has them) are not computed.
inline constexpr unsigned HASH_PER_LOGIN = 4;

// The account file has a lock of its own, private to accounts.cpp: every
// lookup below takes it for its scan, and a registration's last lookup and
// its append are made in one hold of it (aggiungi_account_se_libero), so that
// a nickname can never be registered twice. Nothing else is done under it:
// no hash, no other lock, no socket; and it is never taken with mymutex
// held. It guards the account file only; the game state has its own lock.

// Copies the characters of Nick before its first ":" (or all of it) into
// flag, a buffer of n bytes, cut to fit and terminated.
void prendinome(char* flag, std::size_t n, const char* Nick);

// Registration lookup: 0 when an account line has the nickname of Nick
// (nickname ":" password "\n"), 1 when the nickname is free. The scan
// takes the account file's lock itself.
int checkName(const char* Nick, int fd) EXCLUDES(mymutex);

// Login lookup: 0 when an account line matches the request text Nick
// (nickname ":" password "\n"), 1 when none does or the nickname is longer
// than MAX_NICK. The scan takes the account file's lock itself; the hashing
// runs after it, so callers must hold no lock. A field of a method or cost
// this server does not write accepts nothing and is not computed; the
// refusal is logged with the nickname. A refusal of a well-formed request that computed no hash
// (no such account, only clear or refused fields) verifies against the dummy
// hash once, so that refusals all take about one verification.
int checkLogin(const char* Nick, int fd) EXCLUDES(mymutex);
// The same; on success campo_accettato gets the password field that accepted it.
int checkLogin(const char* Nick, int fd, std::string& campo_accettato) EXCLUDES(mymutex);

// The password fields of every complete line whose nickname is nick, read
// under the account file's lock (no hash is computed).
std::vector<std::string> campi_account(const std::string& nick, int fd) EXCLUDES(mymutex);

// A request text split into nickname and password.
using Credenziali = protocol::Credenziali;

// Splits "nickname:password\n" at its first ":" and its final "\n" (as
// protocol::leggi_credenziali does). Returns false when the text lacks either.
bool separa_credenziali(const char* testo, Credenziali& out);

// True when a new account may take this nickname: 1 to 511 bytes of
// well-formed UTF-8 that shows as itself, with no control character (C0, DEL
// or C1), no format character (general category Cf: zero-width and
// bidirectional controls), no line or paragraph separator, and no blank at
// either end, so nothing that could break or forge a line, reach another
// player's terminal as an escape sequence, or look like another account.
// Logins do not apply it: accounts already in the file keep logging in.
bool nick_valido(const std::string& nick);

// The password fields of every complete line whose nickname is nick, in file order.
std::vector<std::string> campi_password(const std::string& nick, int fd);

// Whether a stored password field accepts the password: a field in the
// library's hash form is checked by hashing, any other field is a clear
// password compared in constant time.
bool password_accettata(const std::string& campo, const std::string& password) EXCLUDES(mymutex);
// The same; calcolato tells whether a hash was computed for it.
bool password_accettata(const std::string& campo, const std::string& password, bool& calcolato) EXCLUDES(mymutex);

// The account line for nick and the salted hash of password, ready to append.
// Empty when the hash could not be made.
std::string riga_account(const std::string& nick, const std::string& password) EXCLUDES(mymutex);

// Appends the line with one write (a newline first when the file's last line
// lacks its own). A failed write is fatal; a write cut short is first undone,
// so the file never keeps part of a line. It takes no lock: the server
// appends through aggiungi_account_se_libero.
void aggiungi_account(int fd, const std::string& riga);

// A registration's last step: in one hold of the account file's lock, looks
// the nickname of Nick up again (another handler may have registered it
// since the first lookup) and, when it is still free, appends riga (made by
// riga_account, whose hash is computed before, outside every lock). True
// when the line was appended.
bool aggiungi_account_se_libero(const char* Nick, int fd, const std::string& riga) EXCLUDES(mymutex);
