// The standings: victories per nickname since the log began, by treasure and
// by time-out. At start-up they are rebuilt from the server's own log.txt
// (read in the background, up to its size at start, so the server serves
// at once), and every victory of this run is added as it is logged. Memory
// grows with the distinct winners, never with the length of the log.
// Nicknames are kept in the escaped form the log holds.
#pragma once

#include <string>
#include <vector>

#include "feed.h"
#include "lock.h"

// Starts reading the log open on fd (read from its start, up to its size
// now) into the standings; the reading closes fd when done. A log that
// cannot be read leaves only this run's victories.
void vittorie_carica(int fd);

// Adds one victory of this run. The nickname is in the log's escaped form.
void vittorie_aggiungi(const char* nick_log, protocol::Modo modo);

// Goes up whenever the standings change (a victory, the end of the reading).
unsigned long vittorie_versione();

// The best n (most victories, then most treasure victories, then nickname)
// and how many nicknames have a victory at all.
void vittorie_migliori(std::size_t n, std::vector<protocol::VoceClassifica>& voci, long& totale);

// Whether the start-up reading of the log has ended.
bool vittorie_caricate();
