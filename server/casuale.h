// The server's random draws: map placements and spawn cells.
#pragma once

#include <cstdint>

// Seeds the draws afresh from the system's random source, so no draw can be
// computed from the clock or from earlier maps.
void semina_casuale();

// Seeds the draws with a fixed value, for tests that replay a given map.
void semina_fissa(uint32_t seme);

// The next draw reduced modulo 19: a row or column from 0 to 18.
int estrai_coordinata();
