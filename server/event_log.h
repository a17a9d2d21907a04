// The event log: timestamps, whole-line writes and the fatal path.
#pragma once

#include <cstddef>

#include "formati.h"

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

// How much of a client's text a log line shows: at most this many bytes of
// the original, and at most this many bytes once escaped, so that no line
// written for a request grows past 300 bytes whatever the client sends.
inline constexpr std::size_t LOG_MAX_ORIGINALE = 64;
inline constexpr std::size_t LOG_MAX_SCRITTI = 160;

// Written after a text that was cut (the log's mark, in formati.h).
inline constexpr const char* LOG_SEGNO_TAGLIO = storico::SEGNO_TAGLIO;

// Copies a text that came from a client into dst (size n) so that it cannot
// forge or break a log line: printable ASCII and well-formed printable UTF-8
// stay as they are; every other byte (C0 and C1 controls, DEL, format
// characters such as zero-width and bidirectional controls, U+2028, U+2029,
// bytes of no valid sequence) and the backslash are written as \xNN. The text
// is cut at a character boundary within the bounds above, and then ends with
// LOG_SEGNO_TAGLIO. The result always fits dst and is terminated.
void testo_per_log(char* dst, std::size_t n, const char* src);
