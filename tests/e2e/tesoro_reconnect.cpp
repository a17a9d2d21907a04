// tesoro's connection to the server is cut in the middle of a match: it
// says so, looks for the server again with a backoff, and once the way is
// open again it is back at its own cell with the map it had uncovered.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "scripted_server.h"
#include "tesoro_helpers.h"

using namespace tesoroe2e;

namespace {

// A TCP relay between tesoro and the server on loopback. taglia() cuts
// every connection that goes through it; while it is closed (apri(false))
// it accepts connections and closes them at once, as a way that leads
// nowhere. One thread, ended and joined by the destructor.
class Staffetta {
 public:
    explicit Staffetta(int porta_server) : porta_server_(porta_server) {
        if (pipe(sveglia_) != 0) throw std::runtime_error("relay set-up failed");
        thread_ = std::thread([this] { giro(); });
    }
    ~Staffetta() {
        fine_ = true;
        sveglia();
        thread_.join();
        for (auto& [x, y] : coppie_) {
            close(x);
            close(y);
        }
        close(sveglia_[0]);
        close(sveglia_[1]);
    }
    Staffetta(const Staffetta&) = delete;
    Staffetta& operator=(const Staffetta&) = delete;

    int porta() const { return ascolto_.port(); }
    void taglia() {
        taglia_ = true;
        sveglia();
    }
    void apri(bool si) { aperta_ = si; }

 private:
    void sveglia() {
        const char b = 1;
        if (write(sveglia_[1], &b, 1) < 0) {
        }
    }
    int verso_server() const {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(porta_server_));
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
        if (fd >= 0) close(fd);
        return -1;
    }
    void accetta() {
        const int c = ascolto_.accept_fd(std::chrono::milliseconds(0));
        if (c < 0) return;
        const int s = aperta_ ? verso_server() : -1;
        if (s < 0) {
            close(c);
            return;
        }
        coppie_.emplace_back(c, s);
    }
    // Copies what one side sent to the other; false when the pair is over.
    static bool copia(int da, int a) {
        char buf[8192];
        const ssize_t n = read(da, buf, sizeof buf);
        return n > 0 && write(a, buf, static_cast<std::size_t>(n)) == n;
    }
    void giro() {
        while (!fine_) {
            if (taglia_.exchange(false)) {
                for (auto& [x, y] : coppie_) {
                    close(x);
                    close(y);
                }
                coppie_.clear();
            }
            std::vector<pollfd> p = {{ascolto_.listen_fd(), POLLIN, 0}, {sveglia_[0], POLLIN, 0}};
            for (auto& [x, y] : coppie_) {
                p.push_back({x, POLLIN, 0});
                p.push_back({y, POLLIN, 0});
            }
            if (poll(p.data(), p.size(), 1000) <= 0) continue;
            if (p[1].revents & POLLIN) {
                char scarto[64];
                if (read(sveglia_[0], scarto, sizeof scarto) < 0) {
                }
            }
            for (std::size_t i = 0; i < coppie_.size();) {
                auto [x, y] = coppie_[i];
                const bool ok = (!(p[2 + 2 * i].revents & (POLLIN | POLLHUP)) || copia(x, y)) &&
                                (!(p[3 + 2 * i].revents & (POLLIN | POLLHUP)) || copia(y, x));
                if (ok) {
                    ++i;
                    continue;
                }
                close(x);
                close(y);
                coppie_.erase(coppie_.begin() + static_cast<long>(i));
                p.erase(p.begin() + static_cast<long>(2 + 2 * i), p.begin() + static_cast<long>(4 + 2 * i));
            }
            if (p[0].revents & POLLIN) accetta();
        }
    }

    int porta_server_;
    testsupport::ScriptedServer ascolto_;
    int sveglia_[2] = {-1, -1};
    std::vector<std::pair<int, int>> coppie_;
    std::atomic<bool> fine_{false};
    std::atomic<bool> taglia_{false};
    std::atomic<bool> aperta_{true};
    std::thread thread_;
};

// The rows of the map as the screen shows them.
std::string righe_mappa(const std::string& schermo) {
    static const std::regex riga("^ ?\\d+ \\|.*$");
    std::string out;
    std::size_t inizio = 0;
    while (inizio < schermo.size()) {
        std::size_t fine = schermo.find('\n', inizio);
        if (fine == std::string::npos) fine = schermo.size();
        const std::string r = schermo.substr(inizio, fine - inizio);
        if (std::regex_match(r, riga)) out += r.substr(0, r.find('|', 4) + 1) + "\n";
        inizio = fine + 1;
    }
    return out;
}

std::unique_ptr<testsupport::ServerProcess> server_con_grazia(int secondi) {
    setenv("TESORO_GRACE_S", std::to_string(secondi).c_str(), 1);
    auto server = std::make_unique<testsupport::ServerProcess>();
    unsetenv("TESORO_GRACE_S");
    return server;
}

// A key that takes the player from (r, c) to a free cell of the map that
// the watcher does not stand on; 0 if none.
char passo_libero(const MapDump& m, int r, int c, const Osservatore& o) {
    for (char k : testsupport::kTasti) {
        const auto [nr, nc] = testsupport::bersaglio(k, r, c);
        if (testsupport::nella_mappa(nr, nc) && m.cells[nr][nc] == ' ' && !(nr == o.g.r && nc == o.g.c)) return k;
    }
    return 0;
}

}  // namespace

TEST(TesoroReconnect, ACutConnectionIsFoundAgainWithTheCellAndTheMapItHad) {
    auto server = server_con_grazia(30);
    registra(server->port(), "alice");
    Staffetta staffetta(server->port());
    Tesoro t(staffetta.porta());
    t.accedi("alice", "pw");
    Osservatore o;
    ASSERT_TRUE(o.entra(server->port()));
    const MapDump m = testsupport::mappa_corrente(*server);
    ASSERT_TRUE(m.ok);
    auto p = o.posizione_stabile("alice");
    ASSERT_TRUE(p.has_value());
    // Two steps, so that more than the spawn cell is uncovered.
    for (int n = 0; n < 2; ++n) {
        const char k = passo_libero(m, p->first, p->second, o);
        ASSERT_NE(k, 0);
        const auto [nr, nc] = testsupport::bersaglio(k, p->first, p->second);
        t.tasti(std::string(1, k));
        ASSERT_TRUE(o.aspetta("alice", nr, nc, 5s)) << t.schermo();
        p = std::make_pair(nr, nc);
    }
    char dove[32];
    snprintf(dove, sizeof dove, "alice 0 [%d][%d]", p->first, p->second);
    ASSERT_TRUE(t.vede(dove, 5s)) << t.schermo();
    const std::string mappa_prima = righe_mappa(t.schermo());
    ASSERT_FALSE(mappa_prima.empty());

    // The way is cut and leads nowhere for a while: tesoro says what it does.
    staffetta.apri(false);
    staffetta.taglia();
    ASSERT_TRUE(t.vede("Connessione persa, riprovo…", 5s)) << t.schermo();
    ASSERT_TRUE(
        testsupport::wait_for_line(*server, "Utente alice in attesa di ritorno in Data " + testsupport::kData, 5s));
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(t.vede("Connessione persa, riprovo…", 1s)) << t.schermo();
    EXPECT_TRUE(t.pty.running());

    // The way opens again: back in the match, at its cell, with its map.
    const auto t0 = std::chrono::steady_clock::now();
    staffetta.apri(true);
    ASSERT_TRUE(t.vede("Di nuovo in partita", 10s)) << t.schermo();
    const double secondi = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    RecordProperty("secondi_per_tornare", std::to_string(secondi));
    EXPECT_TRUE(
        testsupport::wait_for_line(*server, "Utente alice tornato in partita in Data " + testsupport::kData, 5s));
    EXPECT_TRUE(o.aspetta("alice", p->first, p->second, 5s));
    EXPECT_TRUE(t.vede(dove, 5s)) << t.schermo();
    EXPECT_EQ(righe_mappa(t.schermo()), mappa_prima);

    // And it plays on.
    const char k = passo_libero(m, p->first, p->second, o);
    ASSERT_NE(k, 0);
    const auto [nr, nc] = testsupport::bersaglio(k, p->first, p->second);
    t.tasti(std::string(1, k));
    EXPECT_TRUE(o.aspetta("alice", nr, nc, 5s)) << t.schermo();
}

// A server that is gone (nothing listens at its port) is said to be gone at
// once, as before: there is no match to go back to.
TEST(TesoroReconnect, AServerThatIsGoneIsNotLookedFor) {
    auto server = server_con_grazia(30);
    registra(server->port(), "alice");
    Tesoro t(server->port());
    t.accedi("alice", "pw");
    ASSERT_TRUE(t.vede("Tempo rimasto: 1"));
    const auto t0 = std::chrono::steady_clock::now();
    server.reset();
    EXPECT_EQ(t.pty.wait_exit(15s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
    EXPECT_TRUE(t.vede("Il server è andato OFFLINE", 2s)) << t.schermo();
}
