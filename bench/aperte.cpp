#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "collegamento.h"
#include "modalita.h"

namespace carico {

int aperte(int porta, int n, double secondi) {
    alza_limite_descrittori();
    std::vector<int> fd;
    int errori = 0;
    for (int i = 0; i < n; ++i) {
        int s = connetti(porta);
        if (s < 0) ++errori;
        else fd.push_back(s);
    }
    printf("pronti=%zu errori=%d\n", fd.size(), errori);
    fflush(stdout);
    std::this_thread::sleep_for(std::chrono::duration<double>(secondi));
    // The connections the server closed meanwhile read as ended or broken.
    int chiuse = 0;
    for (int s : fd) {
        pollfd p{s, POLLIN | POLLRDHUP, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) != 0) ++chiuse;
        close(s);
    }
    printf("chiuse_dal_server=%d\n", chiuse);
    return errori == 0 && chiuse == 0 ? 0 : 1;
}

}  // namespace carico
