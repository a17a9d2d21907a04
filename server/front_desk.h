// The connection front desk: registration, login and exit requests.
#pragma once

#include <cstddef>

// Thread entry of a connection handler; ptr carries the descriptor.
void* funzione(void* ptr);

// Connection handlers running now: at the front desk or in the game
// (a watcher's ends once the feed has its connection).
std::size_t gestori_aperti();
