#include "event_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "world.h"

void formatta_data(char* dataT, std::size_t n, long long secondi) {
    time_t t = static_cast<time_t>(secondi);
    struct tm ora {};
    localtime_r(&t, &ora);
    snprintf(dataT, n, "%d/%d/%d Ora :(%d:%d:%d)", ora.tm_mday, ora.tm_mon + 1, ora.tm_year + 1900,
             ora.tm_hour, ora.tm_min, ora.tm_sec);
}

void DataNow(char* dataT) { formatta_data(dataT, LUNG_DATA, static_cast<long long>(time(nullptr))); }

void stampaLog(int fd, const char* messaggio) {
    if (write(fd, messaggio, strlen(messaggio)) < 0) error("Permessi Write\n");
}

void error(const char* messaggio) {
    int errore = errno;
    char riga[1200];
    snprintf(riga, sizeof riga, "%s: %s\n", messaggio, strerror(errore));
    // One write each, no lock and no allocation: this path works in any thread,
    // holding mymutex or not, and never enters itself again.
    ssize_t ignorato = write(STDERR_FILENO, riga, strlen(riga));
    if (fdlog >= 0) ignorato = write(fdlog, messaggio, strlen(messaggio));
    (void)ignorato;
    _exit(1);
}

void testo_per_log(char* dst, std::size_t n, const char* src) {
    if (n == 0) return;
    std::size_t k = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(src); *p != '\0'; ++p) {
        bool controllo = *p < 0x20 || *p == 0x7f || *p == '\\';
        std::size_t serve = controllo ? 4 : 1;
        if (k + serve >= n) break;
        if (controllo) {
            snprintf(dst + k, n - k, "\\x%02x", *p);
        } else {
            dst[k] = static_cast<char>(*p);
        }
        k += serve;
    }
    dst[k] = '\0';
}
