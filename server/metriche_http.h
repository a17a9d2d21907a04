// The opt-in port that serves the server's figures over HTTP, for
// Prometheus or tesoro-web: GET /metrics and nothing else. It is opened only
// when the environment names it (TESORO_METRICHE=<port>); without it the
// server opens no port but the game's. A bounded number of visitors at once,
// each with short deadlines, in one thread of its own: the game never waits
// for it.
#pragma once

// The environment variable that names the port.
inline constexpr const char* VARIABILE_METRICHE = "TESORO_METRICHE";

// Reads the variable: false when it is set and is not a port (1 to 65535).
// porta is 0 when it is unset or empty.
bool porta_metriche(int& porta);

// Listens on porta (both families) and serves there until fd_fine becomes
// readable. Fatal when the port cannot be opened.
void avvia_metriche(int porta, int fd_fine);
