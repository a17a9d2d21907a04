// Opening the one TCP connection to the server, shared by both front ends.
#pragma once

#include <cstdint>

// Which step of opening the connection failed.
enum class EsitoConnessione { Aperta, HostSconosciuto, Socket, Connect };

// Resolves host (a name, or an address of either family) and connects to
// porta, trying each of its addresses in turn. Returns the descriptor, or -1
// with the step that failed last in esito (errno as that step left it; for
// an unknown host, the lookup's own description in dettaglio).
int apriConnessione(const char* host, std::uint16_t porta, EsitoConnessione& esito, const char** dettaglio);
