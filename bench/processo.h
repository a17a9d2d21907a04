// What the scheduler has counted for another process (the server under
// load), read from /proc: its CPU time and the context switches of all its
// threads.
#pragma once

#include <sys/types.h>

namespace carico {

struct ContiProcesso {
    bool letto = false;
    double cpu_s = 0;                    // user and system time of all its threads
    unsigned long long volontari = 0;    // switches where a thread went to sleep (a wait, a blocked lock)
    unsigned long long involontari = 0;  // switches where a thread was preempted
};

// The counts of pid now; letto is false when it cannot be read.
ContiProcesso conti_processo(pid_t pid);

}  // namespace carico
