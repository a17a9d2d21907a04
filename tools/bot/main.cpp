// bot [--password-file FILE] [--livello facile|normale|esperto] <host> <port>
// [count]: count headless players (1 by default) that play at a human pace
// and end cleanly on SIGINT, SIGTERM or SIGHUP. Without --password-file each
// run registers new accounts with random passwords; with it the bots are
// bot-1 ... bot-<count>, whose password is kept in FILE (made once, mode
// 0600), so the same accounts serve every run. --livello sets how well they
// play (normale when not given).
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

#include "livello.h"
#include "port.h"
#include "segreto.h"
#include "sessione.h"

namespace {

constexpr int MAX_BOT = 100;

std::optional<int> intero(std::string_view s, int minimo, int massimo) {
    int v = 0;
    auto [fine, err] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (err != std::errc{} || fine != s.data() + s.size() || v < minimo || v > massimo) return std::nullopt;
    return v;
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

// The command line, once read and checked.
struct Argomenti {
    const char* file_password = nullptr;
    bot::Livello livello = bot::Livello::Normale;
    const char* host = nullptr;
    std::uint16_t porta = 0;
    int quanti = 1;
};

std::optional<Argomenti> leggi_argomenti(int argc, char** argv) {
    Argomenti a;
    // The options, each with its value, in either order before the rest.
    while (argc >= 3 && std::string_view(argv[1]).starts_with("--")) {
        const std::string_view opzione(argv[1]);
        if (opzione == "--password-file") {
            a.file_password = argv[2];
        } else if (opzione == "--livello") {
            const std::optional<bot::Livello> l = bot::livello_da_nome(argv[2]);
            if (!l) return std::nullopt;
            a.livello = *l;
        } else {
            return std::nullopt;
        }
        argc -= 2;
        argv += 2;
    }
    if (argc < 3 || argc > 4 || !protocol::parse_port(argv[2], a.porta)) return std::nullopt;
    std::optional<int> quanti = argc == 4 ? intero(argv[3], 1, MAX_BOT) : std::optional<int>(1);
    if (!quanti) return std::nullopt;
    a.host = argv[1];
    a.quanti = *quanti;
    return a;
}

// The settings of each bot: fixed accounts bot-1 ... bot-<n> with the password
// of the file, or new accounts with random passwords.
std::vector<bot::Impostazioni> impostazioni_dei_bot(const Argomenti& a, const std::string& password_fissa,
                                                    int fd_stop) {
    std::random_device fonte;
    std::vector<bot::Impostazioni> impostazioni(static_cast<std::size_t>(a.quanti));
    const bot::Stile stile = bot::stile_di(a.livello);
    for (int k = 0; k < a.quanti; ++k) {
        bot::Impostazioni& imp = impostazioni[static_cast<std::size_t>(k)];
        imp.stile = stile;
        imp.pausa_min = stile.pausa_min;
        imp.pausa_max = stile.pausa_max;
        imp.host = a.host;
        imp.porta = a.porta;
        if (a.file_password) {
            imp.nick = "bot-" + std::to_string(k + 1);
            imp.password = password_fissa;
            imp.account_fisso = true;
        } else {
            imp.nick = "bot-" + std::to_string(getpid()) + "-" + std::to_string(k);
            imp.password = bot::password_casuale();
        }
        imp.fd_stop = fd_stop;
        imp.seme = fonte();
    }
    return impostazioni;
}

// Runs every bot on a thread of its own until they end or a stop signal
// comes; 1 when any of them failed.
int gioca_tutti(const std::vector<bot::Impostazioni>& impostazioni, int fd_scrittura_stop) {
    std::atomic<int> attivi{static_cast<int>(impostazioni.size())};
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
    attendi_arresto(attivi, fd_scrittura_stop);
    for (std::thread& t : giocatori) t.join();
    return falliti.load() > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Argomenti> a = leggi_argomenti(argc, argv);
    if (!a) {
        fprintf(stderr,
                "Uso: bot [--password-file FILE] [--livello facile|normale|esperto] <host> <porta> [numero di bot, "
                "1-%d]\n",
                MAX_BOT);
        return 1;
    }
    std::string password_fissa;
    if (a->file_password) {
        std::string errore;
        if (!bot::password_da_file(a->file_password, password_fissa, &errore)) {
            fprintf(stderr, "bot: %s\n", errore.c_str());
            return 1;
        }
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
    return gioca_tutti(impostazioni_dei_bot(*a, password_fissa, arresto[0]), arresto[1]);
}
