// Many clients at once: logins, moves, player lists, clocks, leaves, resets,
// bytes of no command and two match ends, all overlapping. Built with the
// thread sanitizer this is the race hunt; in every build it checks that no
// answer stalls and that the server ends up with an empty list, an empty
// map and the descriptors and threads it started with.
#include <atomic>
#include <mutex>
#include <random>

#include "robustness_common.h"

using namespace testsupport;

namespace {

using Clock = std::chrono::steady_clock;

// A login during the pause between two matches is answered at once but
// spawned only on the next map: after the hand-over's wait for the players
// still in the game (30 s at most) and its 4 s pause.
constexpr auto kAttesaSpawn = 40s;

struct Conteggi {
    std::atomic<int> mosse{0}, fini{0}, uscite{0}, rotture{0};

    // An answer that did not come, and what the player was waiting for.
    void stallo(const std::string& perche) {
        std::lock_guard<std::mutex> lock(m);
        stalli.push_back(perche);
    }
    std::vector<std::string> elenco_stalli() {
        std::lock_guard<std::mutex> lock(m);
        return stalli;
    }

 private:
    std::mutex m;
    std::vector<std::string> stalli;
};

// One player that does a random thing at every step, for as long as
// continua is true. Every answer it waits for has a deadline; one that does
// not come counts as a stall.
class Caotico {
 public:
    Caotico(int port, std::string nick, uint32_t seme, const std::atomic<bool>& continua, Conteggi& n)
        : port_(port), nick_(std::move(nick)), rng_(seme), continua_(continua), n_(n) {}

    void gioca() {
        nuova_connessione();
        if (char r = c_->registra(nick_, "pw"); r != 'y') {
            n_.stallo(nick_ + ": registration answered '" + std::string(1, r) + "'");
            return;
        }
        while (continua_) {
            if (!entra_in_gioco()) continue;
            while (continua_ && turno()) {
            }
        }
        if (in_gioco_) c_->leave(r_, k_);
        c_->send_raw("c");
    }

 private:
    void nuova_connessione() {
        c_ = std::make_unique<ProtocolClient>(port_);
        in_gioco_ = false;
    }

    bool entra_in_gioco() {
        char risposta = c_->login(nick_, "pw");
        if (risposta == 'g') {  // the handler of a connection just broken has not finished yet
            std::this_thread::sleep_for(20ms);
            return false;
        }
        auto spawn = c_->read_pos(kAttesaSpawn);
        if (risposta != 'y' || !spawn.ok) {
            n_.stallo(nick_ + ": login answered '" + std::string(1, risposta) + "'" + (spawn.ok ? "" : ", no spawn"));
            nuova_connessione();
            return false;
        }
        r_ = spawn.r;
        k_ = spawn.c;
        in_gioco_ = true;
        return true;
    }

    // One step; false once the player is out of the game.
    bool turno() {
        int azione = std::uniform_int_distribution<int>(0, 99)(rng_);
        if (azione < 80) return muovi();
        if (azione < 86) return chiedi(c_->users_info().empty(), "players list");
        if (azione < 90) return chiedi(c_->time_reply() < 0, "clock");
        in_gioco_ = false;
        if (azione < 94) {
            // After the end of a match a leave is answered by the next-match
            // signal, which a login sent at once would take for its reply: the
            // player leaves and comes back on a new connection.
            c_->leave(r_, k_);
            nuova_connessione();
            ++n_.uscite;
        } else if (azione < 97) {
            c_->reset();
            nuova_connessione();
            ++n_.rotture;
        } else {
            c_->send_raw(command('x', r_, k_));  // no command: the record stays until the connection ends
            nuova_connessione();
            ++n_.rotture;
        }
        return false;
    }

    bool chiedi(bool senza_risposta, const char* cosa) {
        if (senza_risposta) {
            n_.stallo(nick_ + ": no " + cosa);
            nuova_connessione();
            return false;
        }
        return true;
    }

    bool muovi() {
        const char tasto = kTasti[std::uniform_int_distribution<std::size_t>(0, 3)(rng_)];
        const std::string grezza = c_->move(tasto, r_, k_);
        auto a = decode_answer(grezza);
        ++n_.mosse;
        switch (a.kind) {
            case Answer::Position:
                if (a.code == ' ') {
                    r_ = a.r;
                    k_ = a.c;
                } else if (a.code == '+' && c_->read_line(200).empty()) {
                    return chiedi(true, "clue text");
                }
                return true;
            case Answer::Victory:
            case Answer::MatchOver: {
                ++n_.fini;
                in_gioco_ = false;
                GiocatoreDiProva g;
                g.conn = std::move(c_);
                bool arrivato = aspetta_prossima(g, 60s);
                c_ = std::move(g.conn);
                chiedi(!arrivato, "next-match signal");
                return false;
            }
            default: return chiedi(true, ("answer to a move (" + std::to_string(grezza.size()) + " bytes)").c_str());
        }
    }

    int port_;
    std::string nick_;
    std::mt19937 rng_;
    const std::atomic<bool>& continua_;
    Conteggi& n_;
    std::unique_ptr<ProtocolClient> c_;
    bool in_gioco_ = false;
    int r_ = 0, k_ = 0;
};

// Follows the clue chain to the treasure on each of the given number of maps.
testing::AssertionResult vinci_partite(const ServerProcess& server, GiocatoreDiProva& g, int partite) {
    for (int p = 0; p < partite; ++p) {
        const MapDump m = mappa_corrente(server, p + 1);
        std::string risposta;
        auto fatto = segui_la_catena(g, m, &risposta);
        if (!fatto) return fatto;
        if (risposta != "v") return testing::AssertionFailure() << "the chain ended in '" << risposta << "'";
        if (!aspetta_prossima(g, 60s)) return testing::AssertionFailure() << "no next-match signal after a win";
        auto rientrato = accedi(g);
        if (!rientrato) return rientrato;
    }
    return testing::AssertionSuccess();
}

}  // namespace

TEST(RobustConcurrency, ManyClientsDoingEverythingAtOnce) {
    Ambiente a;
    constexpr int kGiocatori = 16;
    std::atomic<bool> continua{true};
    Conteggi n;
    std::vector<std::thread> folla;
    for (int i = 0; i < kGiocatori; ++i) {
        folla.emplace_back([&, i] {
            Caotico(a.server.port(), "folla" + std::to_string(i), 1000u + static_cast<uint32_t>(i), continua, n)
                .gioca();
        });
    }
    GiocatoreDiProva campione;
    ASSERT_TRUE(entra(a.server.port(), campione, "campione"));
    const auto risultato = vinci_partite(a.server, campione, 2);
    std::this_thread::sleep_for(1s);  // the crowd plays on into the third map
    continua = false;
    for (auto& t : folla) t.join();
    ASSERT_TRUE(risultato);
    campione->leave(campione.r, campione.c);
    campione.conn.reset();

    EXPECT_EQ(n.elenco_stalli(), std::vector<std::string>{}) << "answers that never came";
    EXPECT_GT(n.mosse.load(), 0) << "the crowd never moved";
    EXPECT_GE(n.fini.load(), 1) << "nobody of the crowd saw a match end";
    EXPECT_EQ(count_of(a.server.log(), "ha vinto la partita!"), 2);
    EXPECT_EQ(count_of(a.server.log(), "Nuova mappa generata in data "), 3);

    EXPECT_TRUE(torna_a(a.server, a.base, 20s));
    GiocatoreDiProva sonda;
    ASSERT_TRUE(entra(a.server.port(), sonda, "sonda"));
    EXPECT_EQ(giocatori_visti(sonda), std::vector<std::string>{});
    EXPECT_TRUE(mappa_senza_fantasmi(sonda, mappa_corrente(a.server, 3)));
    sonda.conn.reset();
    a.verifica("dopo_la_folla");
}
