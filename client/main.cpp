// The terminal client: connects to the server and runs the menu loop.
#include <unistd.h>

#include <cstdint>

#include "account.h"
#include "connection.h"
#include "globals.h"
#include "port.h"
#include "signals.h"
#include "terminal.h"

namespace {

// One pass of the menu; returns true when the exit entry was chosen. The
// menu's signal handlers are in place before the menu is drawn: a key such as
// Ctrl-Z pressed as soon as the menu shows ends the client as on the menu,
// never stops it by the default action.
bool passoMenu(int sock, client::Credenziali& credenziali) {
    installaSegnaliMenu();
    menu();
    switch (leggiScelta()) {
        case 'a': nuovoAccount(sock, credenziali); return false;
        case 'b': login(sock, credenziali); return false;
        case 'c': chiusura(sock); return true;
        default: sceltaNonValida(); return false;
    }
}

// The connection, closed when main is done with it.
class Connessione {
 public:
    explicit Connessione(int fd) : fd_(fd) {}
    ~Connessione() { close(fd_); }
    Connessione(const Connessione&) = delete;
    Connessione& operator=(const Connessione&) = delete;
    int fd() const { return fd_; }

 private:
    int fd_;
};

void mainLoop(int sock) {
    client::Credenziali credenziali;
    int uscita = 0;
    while (uscita == 0) {
        if (giocato == 1) {
            loginAutomatico(sock, credenziali);
        } else if (passoMenu(sock, credenziali)) {
            uscita = 1;
        }
    }
}

constexpr const char* USO = "\033[1;31mError : Man = ./client ip(xxx.xxx.xxx) port(5XXX)\n\033[0m";

}  // namespace

int main(int argc, char** argv) {
    // A port that is not 1 to 65535 written in digits gets the usage message
    // too, before any lookup or connection: the host and port may be swapped.
    std::uint16_t porta = 0;
    if (argc != 3 || !protocol::parse_port(argv[2], porta)) client::erroreUso(USO);
    {
        const Connessione sock(connetti(argv[1], porta));
        connessione_flag = sock.fd();
        pulisciSchermo();
        mainLoop(sock.fd());
    }
    // The rest of the exit choice's line.
    cleanBuffer();
    return 0;
}
