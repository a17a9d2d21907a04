/*
 * Keeps one atomic count that handler threads raise, lower and read without a lock.
 */
#include "gestori.h"

#include <atomic>

namespace {

std::atomic<std::size_t> gestori{0};

}  // namespace

void gestore_avviato() { gestori.fetch_add(1); }
void gestore_finito() { gestori.fetch_sub(1); }
std::size_t gestori_aperti() { return gestori.load(); }
