// The address of the player behind the SSH door. The door's launcher puts
// the SSH client's address, as sshd gave it, in TESORO_CLIENTE_SSH
// ("<client> <port> <server> <port>"); tesoro then opens each connection to
// the game server with a PROXY header (version 2) naming that client, so
// that the server, which trusts its loopback for the door, counts and logs
// the player by its own address.
#pragma once

#include <string>

namespace tesoro {

inline constexpr const char* VARIABILE_CLIENTE_SSH = "TESORO_CLIENTE_SSH";

// The header for a value of the variable; "" for a value that is not four
// fields: an IPv4 or IPv6 address, a port from 1 to 65535, an address and a
// port, separated by single spaces.
std::string intestazioneCliente(const char* valore);

// The header of this process's environment, read once: "" when the
// variable is unset. ok is false when it is set to a malformed value.
const std::string& intestazioneSsh(bool& ok);

// Sends the header, if any, on a connection just opened; false when the
// variable is malformed or the send failed.
bool presentaCliente(int fd);

}  // namespace tesoro
