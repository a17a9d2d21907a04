/*
 * Takes a snapshot of a process's running totals from /proc: CPU time from its stat file, then
 * context switches summed over the status file of each thread listed under task. The totals only
 * have meaning as differences, so a caller measuring an interval takes one snapshot at each end.
 */
#include "processo.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace carico {

namespace {

// Adds the context switches of one thread's status file.
void aggiungi_cambi(const std::string& percorso, ContiProcesso& c) {
    FILE* f = fopen(percorso.c_str(), "r");
    if (f == nullptr) return;  // the thread ended meanwhile
    char riga[256];
    while (fgets(riga, sizeof riga, f) != nullptr) {
        unsigned long long v = 0;
        // sscanf matches from the line's first character, so a "nonvoluntary" line fails here and
        // falls to the second test.
        if (sscanf(riga, "voluntary_ctxt_switches: %llu", &v) == 1) c.volontari += v;
        else if (sscanf(riga, "nonvoluntary_ctxt_switches: %llu", &v) == 1) c.involontari += v;
    }
    fclose(f);
}

// User plus system time from /proc/<pid>/stat: fields 14 and 15, counted
// after the command name's closing parenthesis.
bool leggi_cpu(pid_t pid, double& secondi) {
    std::string percorso = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = fopen(percorso.c_str(), "r");
    if (f == nullptr) return false;
    char buf[1024];
    std::size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    // The command name may itself contain spaces and parentheses, so the search is for the last
    // one.
    const char* p = strrchr(buf, ')');
    unsigned long long utime = 0, stime = 0;
    if (p == nullptr || sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return false;
    secondi = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    return true;
}

}  // namespace

ContiProcesso conti_processo(pid_t pid) {
    ContiProcesso c;
    if (pid <= 0 || !leggi_cpu(pid, c.cpu_s)) return c;
    std::string cartella = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(cartella.c_str());
    if (d == nullptr) return c;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        aggiungi_cambi(cartella + "/" + e->d_name + "/status", c);
    }
    closedir(d);
    // Set last: the earlier returns leave it false, even where cpu_s is already filled in.
    c.letto = true;
    return c;
}

}  // namespace carico
