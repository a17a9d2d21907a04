// The event log: timestamps, whole-line writes and the fatal path.
#pragma once

#include <cstddef>

inline constexpr std::size_t LUNG_DATA = 256;

// Writes the timestamp text of the current moment, "%d/%d/%d Ora :(%d:%d:%d)",
// into dataT (at least LUNG_DATA bytes).
void DataNow(char* dataT);

// Formats the timestamp text of the given calendar time (local time).
void formatta_data(char* dataT, std::size_t n, long long secondi);

// Writes the whole text to fd with one write call; a failed write is fatal
// ("Permessi Write\n").
void stampaLog(int fd, const char* messaggio);

// Reports messaggio with the current error description on standard error,
// writes it to the event log and ends the process with status 1.
[[noreturn]] void error(const char* messaggio);

// Copies a text that came from a client into dst (size n) with every control
// byte and backslash written as \xNN, so that it cannot forge or break a log
// line. The result is cut to fit and always terminated.
void testo_per_log(char* dst, std::size_t n, const char* src);
