#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "collegamento.h"
#include "modalita.h"

namespace carico {

namespace {

// How many of the connections the server has closed: they read as ended.
int chiuse(const std::vector<int>& fd) {
    int n = 0;
    for (int s : fd) {
        pollfd p{s, POLLIN | POLLRDHUP, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) != 0) ++n;
    }
    return n;
}

}  // namespace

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
    // Once a second, a line whenever the server has closed more of them.
    auto fine = std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(secondi));
    int viste = 0;
    while (std::chrono::steady_clock::now() < fine) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        int k = chiuse(fd);
        if (k != viste) {
            viste = k;
            printf("chiuse_dal_server=%d\n", k);
            fflush(stdout);
        }
    }
    for (int s : fd) close(s);
    return errori == 0 && viste == 0 ? 0 : 1;
}

}  // namespace carico
