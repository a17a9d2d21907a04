// The count of connection handlers running now, at the front desk or in the
// game (a watcher's ends once the feed has its connection): the front desk
// counts them, the feed and the metrics read it.
#pragma once

#include <cstddef>

void gestore_avviato();
void gestore_finito();
std::size_t gestori_aperti();
