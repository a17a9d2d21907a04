// Blocking connections of the load generator with deadlines: connect, the
// front-desk requests and the reads of whole answers.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace carico {

using Millis = std::chrono::milliseconds;

// A connected TCP socket to 127.0.0.1:porta with TCP_NODELAY, or -1. With da
// (a loopback address such as "127.0.0.2") the socket is bound to it first,
// so the server sees the load come from that address.
int connetti(int porta, const std::string& da = "");

bool invia_tutto(int fd, const void* dati, std::size_t n);
// Exactly n bytes within the deadline.
bool leggi_esatti(int fd, void* buf, std::size_t n, Millis limite);

// Sends "b<nick>:<password>\n" and returns the one-byte reply, 0 on failure.
char richiedi_login(int fd, const std::string& nick, const std::string& password, Millis limite);

// Logs in and reads the spawn message; -1 on failure, else the socket.
struct ConnessioneInGioco {
    int fd = -1;
    int r = 0, c = 0;
};
ConnessioneInGioco entra(int porta, const std::string& nick, const std::string& password, Millis limite);

// Raises the descriptor limit of this process as far as it may go.
void alza_limite_descrittori();

}  // namespace carico
