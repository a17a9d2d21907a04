#include "event_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "formati.h"
#include "lock.h"
#include "utf8.h"
#include "world.h"

void formatta_data(char* dataT, std::size_t n, long long secondi) {
    time_t t = static_cast<time_t>(secondi);
    struct tm ora {};
    localtime_r(&t, &ora);
    snprintf(dataT, n, "%d/%d/%d Ora :(%d:%d:%d)", ora.tm_mday, ora.tm_mon + 1, ora.tm_year + 1900, ora.tm_hour,
             ora.tm_min, ora.tm_sec);
}

void DataNow(char* dataT) { formatta_data(dataT, LUNG_DATA, static_cast<long long>(time(nullptr))); }

namespace {
// Orders the writes of the log, so that a write cut short by a full disk or a
// file-size limit is taken back before any other thread's failed write can
// end the server.
Mutex mutex_log;
}  // namespace

void stampaLog(int fd, const char* messaggio) {
    const std::size_t lung = strlen(messaggio);
    Blocco lock(mutex_log);
    const ssize_t scritti = write(fd, messaggio, lung);
    if (scritti == static_cast<ssize_t>(lung)) return;
    // Only part of the line went through: it is cut off again, so the log
    // never ends in half a line that the next run's first line would join.
    struct stat st {};
    if (scritti > 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= scritti) {
        int esito = ftruncate(fd, st.st_size - scritti);
        (void)esito;  // the fatal path below reports the write either way
    }
    if (scritti >= 0) errno = ENOSPC;
    error(storico::FATALE_SCRITTURA);
}

void error(const char* messaggio) {
    int errore = errno;
    char riga[1200];
    snprintf(riga, sizeof riga, "%s: %s\n", messaggio, strerror(errore));
    // One write each, no lock and no allocation: this path works in any thread,
    // holding mymutex or not, and never enters itself again.
    ssize_t ignorato = write(STDERR_FILENO, riga, strlen(riga));
    if (fdlog >= 0) {
        // The fatal line goes to the log whole or not at all, like every other line.
        const ssize_t scritti = write(fdlog, messaggio, strlen(messaggio));
        struct stat st {};
        if (scritti > 0 && scritti < static_cast<ssize_t>(strlen(messaggio)) && fstat(fdlog, &st) == 0 &&
            S_ISREG(st.st_mode) && st.st_size >= scritti)
            ignorato = ftruncate(fdlog, st.st_size - scritti);
    }
    (void)ignorato;
    _exit(1);
}

void testo_per_log(char* dst, std::size_t n, const char* src) {
    if (n == 0) return;
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    const std::size_t len = std::strlen(src);
    const std::size_t segno = std::strlen(LOG_SEGNO_TAGLIO);
    std::size_t i = 0, k = 0;
    while (i < len) {
        uint32_t cp = 0;
        std::size_t lung = carattere_utf8(s + i, len - i, cp);
        const bool cifrato = lung == 0 || !e_stampabile(cp) || cp == '\\';
        if (lung == 0) lung = 1;  // a byte of no valid sequence stands alone
        const std::size_t serve = cifrato ? 4 * lung : lung;
        if (i + lung > LOG_MAX_ORIGINALE || k + serve > LOG_MAX_SCRITTI || k + serve >= n) break;
        for (std::size_t b = 0; b < lung; ++b) {
            if (cifrato) snprintf(dst + k + 4 * b, n - k - 4 * b, "\\x%02x", s[i + b]);
            else dst[k + b] = static_cast<char>(s[i + b]);
        }
        i += lung;
        k += serve;
    }
    if (i < len && k + segno < n) {
        std::memcpy(dst + k, LOG_SEGNO_TAGLIO, segno);
        k += segno;
    }
    dst[k] = '\0';
}
