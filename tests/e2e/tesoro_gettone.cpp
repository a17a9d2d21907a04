// tesoro's device token against the real server: kept in a private file
// after a login and sent back with the next, which lets the owner in from
// addresses the server has never seen while fresh addresses guess at the
// account; a hostile file in its place changes nothing; and an account with
// no home of its own, as under the SSH door, keeps nothing.
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "tesoro_helpers.h"

namespace {

using namespace tesoroe2e;
using testsupport::ProtocolClient;
using testsupport::ServerOptions;
using testsupport::ServerProcess;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A home of the test's own, removed at the end.
struct Casa {
    std::string dir;
    Casa() {
        char modello[] = "/tmp/tesoro-casa.XXXXXX";
        if (mkdtemp(modello) == nullptr) throw std::runtime_error("mkdtemp");
        dir = modello;
    }
    ~Casa() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string stato() const { return dir + "/stato"; }
    std::string file() const { return stato() + "/tesoro/gettoni"; }
    std::string leggi() const {
        std::ifstream f(file(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
};

unsigned modo(const std::string& percorso) {
    struct stat st {};
    if (lstat(percorso.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// A server that takes the player's address from a PROXY header sent on its
// loopback, as behind the SSH door: tesoro then comes from any address.
ServerOptions dietroLaPorta() {
    ServerOptions o;
    o.env = {"TESORO_PROXY_FIDATI=127.0.0.1"};
    return o;
}

// tesoro for the home casa, presenting itself as coming from da.
testsupport::PtyOptions daIndirizzo(const std::string& home, const std::string& stato, const std::string& da,
                                    int port) {
    return opzioni({"HOME=" + home, "XDG_STATE_HOME=" + stato,
                    "TESORO_CLIENTE_SSH=" + da + " 40000 127.0.0.1 " + std::to_string(port)});
}

void registraDa(int port, const std::string& da, const std::string& nick, const std::string& pwd) {
    ProtocolClient c(port, da);
    ASSERT_EQ(c.registra(nick, pwd), 'y') << nick;
    c.send_raw("c");
    c.wait_closed();
}

// From the game back to the menu, and out.
void esci(Tesoro& t) {
    t.tasti("c");
    ASSERT_TRUE(t.vede("*   B) Login           *")) << t.schermo();
    t.tasti("c");
    EXPECT_EQ(t.pty.wait_exit(10s), 0);
}

// Logs in from the menu; how long the game screen took to come after the
// password, or nullopt when the login failed or nothing came within 20 s.
std::optional<double> accedi(Tesoro& t, const std::string& nick, const std::string& pwd) {
    if (!t.vede("*   B) Login           *")) return std::nullopt;
    t.tasti("b");
    if (!t.vede("Nickname : _")) return std::nullopt;
    t.tasti(nick + "\r" + pwd);
    const auto inizio = Clock::now();
    t.tasti("\r");
    const bool finito = t.pty.wait_screen_until(
        [](const testsupport::VirtualScreen& v) {
            return v.contains("Giocatori (indizi, posizione):") || v.contains("Login fallito");
        },
        20s);
    if (!finito || !t.pty.screen().contains("Giocatori (indizi, posizione):")) return std::nullopt;
    return std::chrono::duration<double>(Clock::now() - inizio).count();
}

const std::regex RIGA_GETTONE("[0-9a-f]{64} [0-9]+ 127\\.0\\.0\\.1 assediato\n");

// Wrong passwords at one account, each from a never-used address, two a
// second, book the account's turns seconds ahead. The owner's tesoro, which
// logged in once before, gets in from a never-seen address each time within
// 2.5 s (a stranger waits about 4 s for the account's turn), with the token
// it kept: a private file, a new token after each login.
TEST(TesoroGettone, TheOwnerGetsInFromNeverSeenAddressesUnderAttack) {
    ServerProcess server(dietroLaPorta());
    Casa casa;
    registraDa(server.port(), "127.0.3.1", "assediato", "giusta");
    {
        Tesoro t(server.port(), daIndirizzo(casa.dir, casa.stato(), "127.2.0.1", server.port()));
        ASSERT_TRUE(accedi(t, "assediato", "giusta"));
        esci(t);
    }
    EXPECT_EQ(modo(casa.stato() + "/tesoro"), 0700u);
    EXPECT_EQ(modo(casa.file()), 0600u);
    std::string prima = casa.leggi();
    ASSERT_TRUE(std::regex_match(prima, RIGA_GETTONE)) << prima;

    std::atomic<bool> stop{false};
    std::vector<std::thread> prove;
    std::thread attacco([&] {
        for (int k = 0; !stop && k < 400; ++k) {
            const auto prossimo = Clock::now() + 500ms;
            prove.emplace_back([&, k] {
                try {
                    ProtocolClient c(server.port(),
                                     "127.1." + std::to_string(k / 200) + "." + std::to_string(1 + k % 200));
                    c.login("assediato", "sbagliata", 15s);
                } catch (const std::exception&) {
                }
            });
            std::this_thread::sleep_until(prossimo);
        }
    });
    std::this_thread::sleep_for(3s);
    int dentro = 0;
    std::string tempi;
    for (int volta = 0; volta < 7; ++volta) {
        std::this_thread::sleep_for(1500ms);
        Tesoro t(server.port(),
                 daIndirizzo(casa.dir, casa.stato(), "127.2.0." + std::to_string(2 + volta), server.port()));
        const std::optional<double> s = accedi(t, "assediato", "giusta");
        tempi += (s ? std::to_string(*s) : std::string("-")) + " ";
        if (s && *s < 2.5) ++dentro;
        if (s) esci(t);
        const std::string dopo = casa.leggi();
        if (s) {
            EXPECT_NE(dopo, prima) << "each login brings a new token";
        }
        EXPECT_TRUE(std::regex_match(dopo, RIGA_GETTONE)) << dopo;
        prima = dopo;
    }
    stop = true;
    attacco.join();
    for (auto& t : prove) t.join();
    RecordProperty("seconds_to_the_game", tempi);
    EXPECT_GE(dentro, 3) << "seconds to the game: " << tempi;
    EXPECT_EQ(server.log().find(prima.substr(0, 64)), std::string::npos) << "no token in the log";
    EXPECT_TRUE(server.running());
}

// Whatever stands where the file goes, the login is an ordinary one and the
// game goes on; a good file is put in its place where it can be, and what a
// link points to is never read nor written.
TEST(TesoroGettone, AHostileFileIsIgnoredAndTheLoginGoesOn) {
    ServerProcess server;
    registra(server.port(), "mario", "pw");
    Casa casa;
    const std::string fuori = casa.dir + "/fuori";
    const std::string contenuto = std::string(64, 'a') + " 1 x mario\n";
    std::ofstream(fuori) << contenuto;
    struct Caso {
        const char* nome;
        std::function<void()> prepara;
        bool nuovo;  // a good file stands there after the login
    };
    const std::string dir = casa.stato() + "/tesoro";
    const std::vector<Caso> casi = {
        {"binary junk and an endless line",
         [&] {
             std::ofstream(casa.file(), std::ios::binary) << std::string("\xff\x00\x01", 3) + std::string(200000, 'f');
         },
         true},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(casa.file().c_str(), 0600), 0); }, true},
        {"a link to a file elsewhere", [&] { fs::create_symlink(fuori, casa.file()); }, true},
        {"a link to a device", [&] { fs::create_symlink("/dev/zero", casa.file()); }, true},
        {"a directory", [&] { fs::create_directories(casa.file() + "/x"); }, false},
        {"the directory a link",
         [&] {
             fs::remove_all(dir);
             fs::create_symlink(casa.dir, dir);
         },
         false},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        fs::remove_all(casa.stato());
        fs::create_directories(dir);
        c.prepara();
        Tesoro t(server.port(), opzioni({"HOME=" + casa.dir, "XDG_STATE_HOME=" + casa.stato()}));
        ASSERT_TRUE(accedi(t, "mario", "pw")) << t.schermo();
        esci(t);
        const bool buono = !fs::is_symlink(dir) && fs::is_regular_file(fs::symlink_status(casa.file())) &&
                           std::regex_match(casa.leggi(), std::regex("[0-9a-f]{64} [0-9]+ 127\\.0\\.0\\.1 mario\n"));
        EXPECT_EQ(buono, c.nuovo) << casa.leggi().substr(0, 200);
        std::ifstream f(fuori);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), contenuto);
        EXPECT_FALSE(fs::exists(casa.dir + "/gettoni")) << "nothing written through the link";
    }
    EXPECT_TRUE(server.running());
}

// Under the SSH door every player is the same account, started with HOME=/:
// a token kept there would be any player's, so tesoro keeps none, whatever
// XDG_STATE_HOME names, and logs in and plays as always.
TEST(TesoroGettone, WithHomeSlashNothingIsKept) {
    ServerProcess server;
    registra(server.port(), "luigi", "pw");
    Casa casa;
    for (int volta = 0; volta < 2; ++volta) {
        Tesoro t(server.port(), opzioni({"HOME=/", "XDG_STATE_HOME=" + casa.stato()}));
        ASSERT_TRUE(accedi(t, "luigi", "pw")) << t.schermo();
        esci(t);
    }
    EXPECT_FALSE(fs::exists(casa.stato()));
    EXPECT_TRUE(server.running());
}

}  // namespace
