// Opening the one TCP connection to the server, shared by both front ends.
#pragma once

// The port argument: read as a decimal integer (text that is not a number
// reads as 0), of which the low 16 bits are used.
unsigned short portaDaTesto(const char* porta);

// Which step of opening the connection failed.
enum class EsitoConnessione { Aperta, HostSconosciuto, Socket, Connect };

// Resolves host (a name or a dotted IPv4 address), takes its first address
// and connects to porta. Returns the descriptor, or -1 with the failed step in
// esito (errno as that step left it; for an unknown host, the lookup's own
// description in dettaglio).
int apriConnessione(const char* host, const char* porta, EsitoConnessione& esito, const char** dettaglio);
