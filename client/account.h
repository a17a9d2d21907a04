// The menu and the account screens: new account, login, exit and the
// automatic login that follows a finished match.
#pragma once

#include <cstddef>

namespace client {

// Credentials last typed; the automatic login sends them again. In the
// client's namespace: the server has credentials of its own.
struct Credenziali {
    char Nickname[256] = {};
    char Password[256] = {};
};

}  // namespace client

// Clears the screen and draws the menu.
void menu();

// Reads the menu choice: one byte, the first of the typed line.
// At the end of standard input the client ends.
char leggiScelta();

// Choice "a": asks for the credentials and registers them.
void nuovoAccount(int sock, client::Credenziali& credenziali);
// Choice "b": asks for the credentials, logs in and plays.
void login(int sock, client::Credenziali& credenziali);
// Choice "c": tells the server and leaves the menu loop.
void chiusura(int sock);
// Any other byte.
void sceltaNonValida();
// After a finished match: logs in again with the stored credentials and plays.
// A refused login brings the menu back.
void loginAutomatico(int sock, const client::Credenziali& credenziali);
