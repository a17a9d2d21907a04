// bot <host> <port> [count]: count headless players (1 by default) that
// register their own accounts, play at a human pace and end cleanly on
// SIGINT, SIGTERM or SIGHUP.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "giocatore.h"

namespace {

constexpr int MAX_BOT = 100;

std::optional<int> intero(std::string_view s, int minimo, int massimo) {
    int v = 0;
    auto [fine, err] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (err != std::errc{} || fine != s.data() + s.size() || v < minimo || v > massimo) return std::nullopt;
    return v;
}

std::string password_casuale(std::random_device& fonte) {
    static constexpr char ALFABETO[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string p;
    for (int i = 0; i < 16; ++i) p.push_back(ALFABETO[fonte() % (sizeof ALFABETO - 1)]);
    return p;
}

sigset_t segnali_di_arresto() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGINT);
    sigaddset(&s, SIGTERM);
    sigaddset(&s, SIGHUP);
    return s;
}

// Waits for a stop signal or for every bot to have ended; a signal makes the
// stop descriptor readable for all of them.
void attendi_arresto(const std::atomic<int>& attivi, int fd_scrittura) {
    sigset_t s = segnali_di_arresto();
    timespec passo{0, 250'000'000};
    while (attivi.load() > 0) {
        int sig = sigtimedwait(&s, nullptr, &passo);
        if (sig > 0) {
            char uno = 1;
            ssize_t ignorato = write(fd_scrittura, &uno, 1);
            (void)ignorato;
            return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<int> porta = argc >= 3 ? intero(argv[2], 1, 65535) : std::nullopt;
    std::optional<int> quanti = argc == 4 ? intero(argv[3], 1, MAX_BOT) : std::optional<int>(1);
    if (argc < 3 || argc > 4 || !porta || !quanti) {
        fprintf(stderr, "Uso: bot <host> <porta> [numero di bot, 1-%d]\n", MAX_BOT);
        return 1;
    }
    // Signals reach only the waiting main thread; bots see the stop descriptor.
    sigset_t s = segnali_di_arresto();
    pthread_sigmask(SIG_BLOCK, &s, nullptr);
    signal(SIGPIPE, SIG_IGN);
    int arresto[2];
    if (pipe(arresto) != 0) {
        perror("pipe");
        return 1;
    }

    std::random_device fonte;
    std::vector<bot::Impostazioni> impostazioni(static_cast<std::size_t>(*quanti));
    for (int k = 0; k < *quanti; ++k) {
        bot::Impostazioni& imp = impostazioni[static_cast<std::size_t>(k)];
        imp.host = argv[1];
        imp.porta = *porta;
        imp.nick = "bot-" + std::to_string(getpid()) + "-" + std::to_string(k);
        imp.password = password_casuale(fonte);
        imp.fd_stop = arresto[0];
        imp.seme = fonte();
    }

    std::atomic<int> attivi{*quanti};
    std::atomic<int> falliti{0};
    std::vector<std::thread> giocatori;
    for (const bot::Impostazioni& imp : impostazioni) {
        giocatori.emplace_back([&imp, &attivi, &falliti] {
            bot::Bilancio b = bot::gioca(imp);
            if (!b.errore.empty()) {
                fprintf(stderr, "%s: %s\n", imp.nick.c_str(), b.errore.c_str());
                ++falliti;
            }
            --attivi;
        });
    }
    attendi_arresto(attivi, arresto[1]);
    for (std::thread& t : giocatori) t.join();
    return falliti.load() > 0 ? 1 : 0;
}
