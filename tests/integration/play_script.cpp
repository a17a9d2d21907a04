// tools/play.sh without a client: the address line comes first, the server
// and the bots start in the given directory, and the same bot accounts serve
// run after run.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <regex>
#include <sstream>
#include <tuple>
#include <memory>

#include "channel.h"
#include "match_helpers.h"
#include "web_process.h"

using namespace testsupport;

namespace {

class TempDir {
 public:
    TempDir() : path(make_temp_dir()) {}
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// Polls a file until it contains needle, or the deadline passes.
bool wait_for_line_in(const std::string& path, const std::string& needle, std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (read_file(path).find(needle) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

bool vivo(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

// Waits (sleeping between looks) until pid no longer exists.
bool sparisce(pid_t pid, std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (vivo(pid)) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// One run of the script, its output in files; everything it started is ended
// by pid when the run goes away.
class Partita {
 public:
    // var is the working directory (--var), or with opzione_var "--var-base"
    // where the script picks a numbered one.
    // script: play.sh, or another script of tools/ that takes the same last arguments.
    Partita(const std::vector<std::string>& opzioni, const std::string& var, int bots,
            const std::string& opzione_var = "--var", const std::string& script = PLAY_SCRIPT)
        : capture_(make_temp_dir()) {
        std::vector<std::string> args = {"/bin/bash", script};
        args.insert(args.end(), opzioni.begin(), opzioni.end());
        for (const std::string& a : {opzione_var, var, std::string(BIN_DIR), std::to_string(bots)}) args.push_back(a);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string out = capture_ + "/out", err = capture_ + "/err";
        pid_ = fork();
        if (pid_ == 0) {
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int n = open("/dev/null", O_RDONLY);
            if (o < 0 || e < 0 || n < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || dup2(n, 0) < 0) _exit(127);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Partita() {
        for (pid_t p : {pid_, server_, bot_})
            if (vivo(p)) kill(p, SIGKILL);
        if (!reaped_) waitpid(pid_, nullptr, 0);
        std::error_code ec;
        std::filesystem::remove_all(capture_, ec);
    }

    std::string out() const { return read_file(capture_ + "/out"); }
    std::string err() const { return read_file(capture_ + "/err"); }

    // Waits for the line that tells the pids of the server and the bots.
    bool avviata(std::chrono::milliseconds deadline) {
        const std::regex avvio(R"(Server avviato \(pid (\d+)\)(, bot avviati \(pid (\d+)\))?)");
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < until) {
            std::smatch m;
            const std::string o = out();
            if (std::regex_search(o, m, avvio)) {
                server_ = std::stoi(m[1]);
                if (m[3].matched) bot_ = std::stoi(m[3]);
                return true;
            }
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                reaped_ = true;
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Sends the termination signal to the script; its exit status, -1 at the deadline.
    int ferma(std::chrono::milliseconds deadline) {
        kill(pid_, SIGTERM);
        return fine(deadline);
    }

    // Waits for the script to end by itself; its exit status, -1 at the deadline.
    int fine(std::chrono::milliseconds deadline) {
        const auto until = std::chrono::steady_clock::now() + deadline;
        int status = 0;
        while (std::chrono::steady_clock::now() < until) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

    pid_t server() const { return server_; }
    pid_t bot() const { return bot_; }

 private:
    std::string capture_;
    pid_t pid_ = -1;
    pid_t server_ = -1;
    pid_t bot_ = -1;
    bool reaped_ = false;
};

// The port of the address line, which must be the first line of the output
// and name the client that was chosen.
int porta_annunciata(const std::string& out, const std::string& client = "client") {
    const std::regex annuncio(R"(Porta (\d+), indirizzo (\d+\.\d+\.\d+\.\d+)[ :(].*build/bin/)" + client + R"( \2 \1)");
    const std::string prima = out.substr(0, out.find('\n'));
    std::smatch m;
    if (!std::regex_match(prima, m, annuncio)) return -1;
    return std::stoi(m[1]);
}

std::vector<std::string> account_dei_bot(const std::string& utenti) {
    std::vector<std::string> nomi;
    std::istringstream in(utenti);
    for (std::string riga; std::getline(in, riga);)
        if (riga.rfind("bot-", 0) == 0) nomi.push_back(riga.substr(0, riga.find(':')));
    std::sort(nomi.begin(), nomi.end());
    return nomi;
}

// A player of the test's own logs in and waits until the users-info list
// shows every bot in the match: they logged in, so their password was right.
testing::AssertionResult bot_in_partita(int porta, const std::string& nick, int bots) {
    GiocatoreDiProva g;
    auto r = entra(porta, g, nick);
    if (!r) return r;
    const auto until = std::chrono::steady_clock::now() + 30s;
    std::string lista;
    while (std::chrono::steady_clock::now() < until) {
        lista = g->users_info();
        bool tutti = true;
        for (int k = 1; k <= bots; ++k)
            if (lista.find("\033[0mbot-" + std::to_string(k) + "\033[1;34m Coordinate") == std::string::npos)
                tutti = false;
        if (tutti) return testing::AssertionSuccess();
        std::this_thread::sleep_for(200ms);
    }
    return testing::AssertionFailure() << "bots missing from the list: " << lista;
}

}  // namespace

TEST(PlayScript, TwoRunsWithThreeBotsKeepThreeBotAccounts) {
    TempDir var;
    std::string password;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Partita p({"--senza-client"}, var.path, 3);
        ASSERT_TRUE(p.avviata(20s)) << p.out() << p.err();
        const int porta = porta_annunciata(p.out());
        ASSERT_GT(porta, 0) << "the address line comes first:\n" << p.out();
        EXPECT_TRUE(wait_for_line_in(var.path + "/log.txt",
                                     "The server is up on " + std::to_string(porta) + " port Date: ", 5s));
        EXPECT_TRUE(bot_in_partita(porta, "ospite" + std::to_string(run), 3)) << read_file(var.path + "/bot.log");
        EXPECT_EQ(p.ferma(20s), 0) << p.err();
        EXPECT_TRUE(sparisce(p.server(), 5s)) << "the server was left running";
        EXPECT_TRUE(sparisce(p.bot(), 5s)) << "the bots were left running";

        EXPECT_EQ(account_dei_bot(read_file(var.path + "/utenti.txt")),
                  (std::vector<std::string>{"bot-1", "bot-2", "bot-3"}));
        struct stat st {};
        ASSERT_EQ(stat((var.path + "/bot.password").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        const std::string adesso = read_file(var.path + "/bot.password");
        EXPECT_FALSE(adesso.empty());
        if (run == 2) {
            EXPECT_EQ(adesso, password) << "the kept password is used again";
        }
        password = adesso;
        EXPECT_EQ(read_file(var.path + "/utenti.txt").find(adesso.substr(0, adesso.size() - 1)), std::string::npos)
            << "the password is stored hashed, not as typed";
    }
}

#ifdef WEB_BIN
// The page starts beside the server and its line says who can open it: this
// machine only by default, the network too with WEB_ADDR=0.0.0.0.
TEST(PlayScript, WebOptionStartsThePageSaysWhereItListensAndTheStopEndsIt) {
    struct Caso {
        const char* indirizzo;  // WEB_ADDR; nullptr leaves it unset
        const char* detto;      // what the line says about who can open it
    };
    for (const Caso caso : {Caso{nullptr,
                                 "(solo da questa macchina; per aprirla agli amici: make play WEB=1 "
                                 "WEB_ADDR=0.0.0.0)"},
                            Caso{"0.0.0.0", "(ascolta su 0.0.0.0: gli amici la aprono con http://"}}) {
        SCOPED_TRACE(caso.indirizzo ? caso.indirizzo : "unset");
        TempDir var;
        setenv("WEB_PORT", "0", 1);  // a free port, never the default 8080 of a host
        if (caso.indirizzo) setenv("WEB_ADDR", caso.indirizzo, 1);
        Partita p({"--senza-client", "--web"}, var.path, 0);
        unsetenv("WEB_PORT");
        unsetenv("WEB_ADDR");
        ASSERT_TRUE(p.avviata(20s)) << p.out() << p.err();
        std::smatch m;
        const std::string out = p.out();
        ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(Pagina web: http://[0-9.]+:(\d+)/ )"))) << out;
        const int porta = std::stoi(m[1]);
        EXPECT_NE(out.find(caso.detto), std::string::npos) << out;
        ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(pagina web \(pid (\d+)\))"))) << out;
        const pid_t web = std::stoi(m[1]);
        EXPECT_EQ(http(porta, "GET", "/").status, 200);
        EXPECT_EQ(p.ferma(20s), 0) << p.err();
        EXPECT_TRUE(sparisce(web, 5s)) << "the web page was left running";
        if (vivo(web)) kill(web, SIGKILL);
    }
}
#endif

TEST(PlayScript, GivenPortIsUsedAndABadOneRefused) {
    int libera = 0;
    {
        ServerProcess probe;  // finds a free port, then gives it back
        libera = probe.port();
    }
    {
        TempDir var;
        Partita p({"--senza-client", "--porta", std::to_string(libera)}, var.path, 0);
        ASSERT_TRUE(p.avviata(20s)) << p.out() << p.err();
        EXPECT_EQ(porta_annunciata(p.out()), libera) << p.out();
        EXPECT_EQ(p.bot(), -1);
        ProtocolClient c(libera);
        EXPECT_EQ(c.registra("ospite", "pw"), 'y');
        c.send_raw("c");
        EXPECT_TRUE(c.wait_closed());
        EXPECT_EQ(p.ferma(20s), 0);
        EXPECT_TRUE(sparisce(p.server(), 5s));
    }
    for (const std::string& cattiva : {std::string("0"), std::string("70000"), std::string("5000x"), std::string("")}) {
        SCOPED_TRACE("'" + cattiva + "'");
        TempDir var;
        Partita p({"--senza-client", "--porta", cattiva}, var.path, 0);
        EXPECT_FALSE(p.avviata(10s));
        EXPECT_NE(p.err().find("porta non valida"), std::string::npos) << p.err();
        EXPECT_TRUE(std::filesystem::is_empty(var.path));
    }
}

// A port some other program listens on: the script says on the terminal, in
// its own language, why the server did not start and what to do.
TEST(PlayScript, ABusyPortIsExplainedOnTheTerminal) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t lung = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &lung), 0);
    const std::string porta = std::to_string(ntohs(a.sin_port));
    TempDir var;
    Partita p({"--senza-client", "--porta", porta}, var.path, 0);
    EXPECT_EQ(p.fine(30s), 1) << p.out() << p.err();
    close(fd);
    const std::string err = p.err();
    EXPECT_NE(
        err.find("play: il server non è partito sulla porta " + porta + ": Unable to bind : Address already in use\n"),
        std::string::npos)
        << err;
    EXPECT_NE(err.find("play: la porta " + porta + " è già usata da un altro programma"), std::string::npos) << err;
    EXPECT_EQ(err.find("did not start"), std::string::npos) << err;
}

// The bots' level: facile unless told, passed on to the bot program, and a
// level that does not exist refused before anything starts.
TEST(PlayScript, BotsPlayAtTheLevelAskedForFacileByDefault) {
    struct Caso {
        std::vector<std::string> opzioni;
        const char* livello;
    };
    for (const Caso& caso :
         {Caso{{"--senza-client"}, "facile"}, Caso{{"--senza-client", "--livello", "esperto"}, "esperto"}}) {
        SCOPED_TRACE(caso.livello);
        TempDir var;
        Partita p(caso.opzioni, var.path, 1);
        ASSERT_TRUE(p.avviata(20s)) << p.out() << p.err();
        ASSERT_GT(p.bot(), 0) << p.out();
        // The script prints the bot's pid as soon as it forks; until the
        // child has exec'd the bot, its command line is still the shell's.
        std::string riga;
        const auto fino = std::chrono::steady_clock::now() + 20s;
        do {
            riga = read_file("/proc/" + std::to_string(p.bot()) + "/cmdline");
            std::replace(riga.begin(), riga.end(), '\0', ' ');
            if (riga.find(" --livello ") != std::string::npos) break;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < fino);
        EXPECT_NE(riga.find(std::string(" --livello ") + caso.livello + " "), std::string::npos) << riga;
        EXPECT_EQ(p.ferma(20s), 0);
    }
    TempDir var;
    Partita p({"--senza-client", "--livello", "difficile"}, var.path, 1);
    EXPECT_EQ(p.fine(10s), 1);
    EXPECT_NE(p.err().find("LIVELLO deve essere facile, normale o esperto, non 'difficile'"), std::string::npos)
        << p.err();
    EXPECT_TRUE(std::filesystem::is_empty(var.path));
}

TEST(PlayScript, AnnouncementAloneIsTheSameLine) {
    TempDir var;
    Partita p({"--solo-annuncio", "--porta", "5000"}, var.path, 0);
    EXPECT_EQ(p.fine(10s), 0);
    EXPECT_EQ(porta_annunciata(p.out()), 5000) << p.out();
    EXPECT_EQ(count_of(p.out(), "\n"), 1);

    Partita t({"--solo-annuncio", "--porta", "5000", "--client", "tesoro"}, var.path, 0);
    EXPECT_EQ(t.fine(10s), 0);
    EXPECT_EQ(porta_annunciata(t.out(), "tesoro"), 5000) << "the line names the client chosen:\n" << t.out();
}

// Runs at once each get a numbered working directory of their own, with a
// log of their own; a directory is taken again once the run that held it
// has ended, so one player's runs, one after another, keep one directory.
TEST(PlayScript, RunsAtOnceEachHaveADirectoryOfTheirOwn) {
    TempDir base;
    const auto cartella = [&](int n) { return base.path + "/" + std::to_string(n); };
    const auto annuncia = [&](const Partita& p, int n) {
        return p.out().find("Cartella di lavoro: " + cartella(n) + " (il log del server: " + cartella(n) +
                            "/log.txt)\n") != std::string::npos;
    };
    const auto avvio = [](int porta) { return "The server is up on " + std::to_string(porta) + " port"; };
    auto prima = std::make_unique<Partita>(std::vector<std::string>{"--senza-client"}, base.path, 1, "--var-base");
    ASSERT_TRUE(prima->avviata(20s)) << prima->out() << prima->err();
    auto seconda = std::make_unique<Partita>(std::vector<std::string>{"--senza-client"}, base.path, 1, "--var-base");
    ASSERT_TRUE(seconda->avviata(20s)) << seconda->out() << seconda->err();
    EXPECT_TRUE(annuncia(*prima, 1)) << prima->out();
    EXPECT_TRUE(annuncia(*seconda, 2)) << seconda->out();
    const int p1 = porta_annunciata(prima->out()), p2 = porta_annunciata(seconda->out());
    ASSERT_GT(p1, 0);
    ASSERT_GT(p2, 0);
    EXPECT_TRUE(bot_in_partita(p1, "ospite", 1)) << read_file(cartella(1) + "/bot.log");
    EXPECT_TRUE(bot_in_partita(p2, "ospite", 1)) << read_file(cartella(2) + "/bot.log");
    for (const auto& [n, mia, altra] : {std::tuple{1, p1, p2}, std::tuple{2, p2, p1}}) {
        const std::string log = read_file(cartella(n) + "/log.txt");
        EXPECT_NE(log.find(avvio(mia)), std::string::npos) << log;
        EXPECT_EQ(log.find(avvio(altra)), std::string::npos) << log;
        EXPECT_EQ(log.find(":" + std::to_string(altra)), std::string::npos) << log;
    }

    // The first ends: a new run takes its directory, and its accounts.
    EXPECT_EQ(prima->ferma(20s), 0) << prima->err();
    EXPECT_TRUE(sparisce(prima->server(), 5s));
    const std::string utenti = read_file(cartella(1) + "/utenti.txt");
    prima.reset();
    Partita terza({"--senza-client"}, base.path, 1, "--var-base");
    ASSERT_TRUE(terza.avviata(20s)) << terza.out() << terza.err();
    EXPECT_TRUE(annuncia(terza, 1)) << terza.out();
    EXPECT_TRUE(bot_in_partita(porta_annunciata(terza.out()), "ospite3", 1)) << read_file(cartella(1) + "/bot.log");
    EXPECT_EQ(account_dei_bot(read_file(cartella(1) + "/utenti.txt")), account_dei_bot(utenti));
    EXPECT_EQ(terza.ferma(20s), 0);
    EXPECT_TRUE(sparisce(terza.server(), 5s));
    EXPECT_EQ(seconda->ferma(20s), 0);
    EXPECT_TRUE(sparisce(seconda->server(), 5s));
    EXPECT_FALSE(std::filesystem::exists(cartella(3)));
}

// Kept accounts whose password file has gone are not replaced by new ones:
// the bots report that their login was refused.
TEST(PlayScript, LostPasswordFileIsReportedNotWorkedAround) {
    TempDir var;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        if (run == 2) std::filesystem::remove(var.path + "/bot.password");
        Partita p({"--senza-client"}, var.path, 1);
        ASSERT_TRUE(p.avviata(20s)) << p.out() << p.err();
        const int porta = porta_annunciata(p.out());
        ASSERT_GT(porta, 0) << p.out();
        if (run == 1) {
            EXPECT_TRUE(bot_in_partita(porta, "ospite", 1));
        } else {
            EXPECT_TRUE(wait_for_line_in(var.path + "/bot.log", "bot-1: credenziali rifiutate", 20s))
                << read_file(var.path + "/bot.log");
        }
        EXPECT_EQ(p.ferma(20s), 0);
        EXPECT_TRUE(sparisce(p.server(), 5s));
    }
    EXPECT_EQ(account_dei_bot(read_file(var.path + "/utenti.txt")), (std::vector<std::string>{"bot-1"}));
}

#if defined(WEB_BIN) && defined(TESORO_BIN)
// tools/play-mondi.sh: three worlds, each started as play.sh starts one with
// its bot, their list, and the index of the worlds; the stop ends them all.
TEST(PlayScript, ThreeWorldsTheirListAndTheIndexAndTheStopEndsThemAll) {
    TempDir base;
    setenv("WEB_PORT", "0", 1);
    const std::string script = std::filesystem::path(PLAY_SCRIPT).parent_path() / "play-mondi.sh";
    Partita p({"--senza-client", "--web", "--mondi", "3"}, base.path, 1, "--var-base", script);
    unsetenv("WEB_PORT");
    const auto fine = std::chrono::steady_clock::now() + 60s;
    while (p.out().find("mondi avviati") == std::string::npos && std::chrono::steady_clock::now() < fine)
        std::this_thread::sleep_for(50ms);
    const std::string out = p.out();
    ASSERT_NE(out.find("3 mondi avviati"), std::string::npos) << out << p.err();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(Elenco dei mondi: (\S+))"))) << out;
    const std::string elenco = m[1];
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(Pagina web dei mondi: http://127\.0\.0\.1:(\d+)/)"))) << out;
    const int web = std::stoi(m[1]);
    std::vector<int> porte;
    const std::regex mondo(R"(Mondo mondo-(\d): porta (\d+), cartella (\S+))");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), mondo); it != std::sregex_iterator(); ++it) {
        porte.push_back(std::stoi((*it)[2]));
        EXPECT_EQ((*it)[3], base.path + "/" + (*it)[1].str());
    }
    ASSERT_EQ(porte.size(), 3U) << out;
    EXPECT_EQ(read_file(elenco), "mondo-1 127.0.0.1 " + std::to_string(porte[0]) + "\nmondo-2 127.0.0.1 " +
                                     std::to_string(porte[1]) + "\nmondo-3 127.0.0.1 " + std::to_string(porte[2]) +
                                     "\n");
    for (std::size_t i = 0; i < porte.size(); ++i)
        EXPECT_TRUE(bot_in_partita(porte[i], "ospite" + std::to_string(i), 1)) << i;
    const auto tutti_vivi = [&] {
        const std::string j = http(web, "GET", "/stato.json").body;
        return count_of(j, "\"raggiungibile\":true") == 3;
    };
    const auto fino = std::chrono::steady_clock::now() + 20s;
    while (!tutti_vivi() && std::chrono::steady_clock::now() < fino) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(tutti_vivi()) << http(web, "GET", "/stato.json").body;

    EXPECT_EQ(p.ferma(60s), 0) << p.err();
    // Nothing of the run is left: no server on the worlds' ports, no page, no list.
    for (int porta : porte) {
        protocol::Destinazione d;
        d.porta = porta;
        const int fd = protocol::connetti(d);
        EXPECT_LT(fd, 0) << "a world is still running on " << porta;
        if (fd >= 0) close(fd);
    }
    EXPECT_EQ(http(web, "GET", "/").status, 0);
    EXPECT_FALSE(std::filesystem::exists(elenco));
}
#endif
