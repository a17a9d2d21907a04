// Password guessing, registration floods and a crowd at the password hashes:
// attackers on loopback addresses of their own, and the players beside them
// who must still get in.
#include <atomic>
#include <functional>
#include <thread>

#include "match_helpers.h"

using namespace testsupport;

namespace {

using Clock = std::chrono::steady_clock;

// One attacker connection after another from the address, each sending the
// request again as soon as its answer came, until stop. Counts the answers.
void martella(int port, const std::string& from, const std::string& request, const std::atomic<bool>& stop,
              std::atomic<int>& answers) {
    for (int connections = 0; !stop && connections < 10000; ++connections) {
        try {
            ProtocolClient c(port, from);
            while (!stop && c.send_raw(request) && !c.read_some(1, 5s).empty()) ++answers;
        } catch (const std::exception&) {
            std::this_thread::sleep_for(50ms);
        }
    }
}

// Runs n attackers, attacker i from from(i), until stopped or destroyed.
class Assalto {
 public:
    template <typename Da>
    Assalto(int port, int n, Da from, const std::string& request) {
        for (int i = 0; i < n; ++i)
            threads_.emplace_back(
                [this, port, request, addr = from(i)] { martella(port, addr, request, stop_, answers_); });
    }
    ~Assalto() { ferma(); }
    void ferma() {
        stop_ = true;
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }
    int risposte() const { return answers_; }

 private:
    std::atomic<bool> stop_{false};
    std::atomic<int> answers_{0};
    std::vector<std::thread> threads_;
};

std::string indirizzo(int k) { return "127.0.0." + std::to_string(k); }

// Registers the account from the address on a connection of its own.
void registra_da(int port, const std::string& from, const std::string& nick, const std::string& pwd) {
    ProtocolClient c(port, from);
    ASSERT_EQ(c.registra(nick, pwd), 'y') << nick;
    c.send_raw("c");
    c.wait_closed();
}

// Logs in from the address; true when "y" and the spawn came within the deadline.
// *seconds gets how long the answer took.
bool entra_da(int port, const std::string& from, const std::string& nick, const std::string& pwd,
              std::chrono::milliseconds deadline, double* seconds) {
    ProtocolClient c(port, from);
    const auto t0 = Clock::now();
    const std::string request = "b" + nick + ":" + pwd + "\n";
    if (!c.send_raw(request)) return false;
    const std::string reply = c.read_some(1, deadline);
    *seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (reply != "y" || !c.read_pos().ok) return false;
    c.leave(0, 0);
    return true;
}

// The line written before each password verification of nick.
int verifiche(const ServerProcess& server, const std::string& nick) {
    return count_of(server.log(), "L'utente " + nick + " si e' connesso");
}

}  // namespace

TEST(Throttling, OneAddressGetsAtMostTenVerdictsWhateverItsConnections) {
    ServerProcess server;
    registra_da(server.port(), indirizzo(2), "bersaglio", "giusta");
    registra_da(server.port(), indirizzo(3), "passante", "sua");
    Assalto assalto(
        server.port(), 8, [](int) { return indirizzo(1); }, "bbersaglio:sbagliata\n");
    std::this_thread::sleep_for(3s);

    double s = 0;
    // Another player from another address is served at once.
    EXPECT_TRUE(entra_da(server.port(), indirizzo(3), "passante", "sua", 2s, &s)) << s;
    RecordProperty("other_account_login_s", std::to_string(s));
    // The attacking address is refused even the right password now.
    ProtocolClient dallo_stesso(server.port(), indirizzo(1));
    EXPECT_EQ(dallo_stesso.login("bersaglio", "giusta"), 'n');
    // The owner, from a clean address, gets in.
    EXPECT_TRUE(entra_da(server.port(), indirizzo(2), "bersaglio", "giusta", 3s, &s)) << s;
    RecordProperty("owner_login_s", std::to_string(s));
    std::this_thread::sleep_for(3s);
    assalto.ferma();

    EXPECT_GT(assalto.risposte(), 20) << "the attacker is answered, not left hanging";
    // Every verification but the owner's was one of the attacker's.
    EXPECT_LE(verifiche(server, "bersaglio") - 1, 10) << "verdicts for one address in well under a minute";
    EXPECT_TRUE(server.running());
}

TEST(Throttling, SixtyFourAddressesAtOneAccountAreSpacedOutAndTheOwnerGetsIn) {
    ServerProcess server;
    registra_da(server.port(), indirizzo(200), "assediato", "giusta");
    const auto t0 = Clock::now();
    Assalto assalto(
        server.port(), 64, [](int i) { return indirizzo(10 + i); }, "bassediato:sbagliata\n");
    // Once every attacking address has had its first refusal, the owner
    // books the account's next turn ahead of all of them.
    std::this_thread::sleep_for(6s);
    double s = 0;
    EXPECT_TRUE(entra_da(server.port(), indirizzo(200), "assediato", "giusta", 2s, &s)) << s;
    RecordProperty("owner_login_s", std::to_string(s));
    std::this_thread::sleep_for(3s);
    assalto.ferma();
    const double durata = std::chrono::duration<double>(Clock::now() - t0).count();

    // Five at once, then one turn every 60/55 s: far below one address's ten
    // a minute times 64.
    const int attacker = verifiche(server, "assediato") - 1;
    EXPECT_LE(attacker, 5 + static_cast<int>(durata * 55 / 60) + 2) << "in " << durata << " s";
    EXPECT_GT(assalto.risposte(), 64);
    EXPECT_TRUE(server.running());
}

TEST(Throttling, RefusedRegistrationsFromOneAddressBarelyGrowTheLog) {
    ServerProcess server;
    // A nickname of control bytes is refused and logged escaped, four times its size.
    const std::string request = "a" + std::string(1000, '\x01') + ":x\n";
    const std::size_t before = server.log().size();
    Assalto assalto(
        server.port(), 4, [](int) { return indirizzo(1); }, request);
    std::this_thread::sleep_for(5s);
    // Meanwhile new accounts still register, from that address and from another.
    ProtocolClient stesso(server.port(), indirizzo(1));
    EXPECT_EQ(stesso.registra("nuovo_dallo_stesso", "pw"), 'y');
    ProtocolClient altro(server.port(), indirizzo(2));
    EXPECT_EQ(altro.registra("nuovo_da_altrove", "pw"), 'y');
    std::this_thread::sleep_for(5s);
    assalto.ferma();

    EXPECT_GT(assalto.risposte(), 40) << "the refusals are answered";
    const std::size_t growth = server.log().size() - before;
    RecordProperty("log_growth_bytes", std::to_string(growth));
    EXPECT_LE(growth, 100u * 1024) << "log growth in 10 s of refused registrations";
    EXPECT_LE(count_of(server.log(), "Impossibile registrare l'utente"), 10);
    EXPECT_TRUE(server.running());
}

TEST(HashQueue, FloodOf256ConnectionsFromOneAddressLeavesAFreshLoginFast) {
    ServerProcess server;
    registra_da(server.port(), indirizzo(2), "fresco", "pw");
    registra_da(server.port(), indirizzo(2), "preso_di_mira", "pw");
    Assalto assalto(
        server.port(), 256, [](int) { return indirizzo(1); }, "bpreso_di_mira:no\n");
    std::this_thread::sleep_for(3s);
    double s = 0;
    EXPECT_TRUE(entra_da(server.port(), indirizzo(2), "fresco", "pw", 2s, &s)) << s;
    RecordProperty("fresh_login_s", std::to_string(s));
    assalto.ferma();
    EXPECT_TRUE(server.running());
}

TEST(HashQueue, RequestsBeyondItsBoundAreRefusedAtOnceAndLogged) {
    ServerProcess server;
    // 96 wrong-password logins at once from 48 addresses: two hash, 32 wait,
    // the others are refused without waiting.
    constexpr int kIndirizzi = 48;
    for (int i = 0; i < kIndirizzi; ++i)
        registra_da(server.port(), indirizzo(10 + i), "conto" + std::to_string(i), "pw");
    std::vector<std::thread> threads;
    std::atomic<int> answered{0};
    std::atomic<bool> stop{false};
    for (int i = 0; i < 2 * kIndirizzi; ++i) {
        threads.emplace_back([&, i] {
            ProtocolClient c(server.port(), indirizzo(10 + i / 2));
            const std::string nick = "conto" + std::to_string(i / 2);
            for (int k = 0; k < 3 && !stop; ++k)
                if (c.login(nick, "sbagliata") == 'n') ++answered;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(answered.load(), 3 * 2 * kIndirizzi) << "every login is answered within the client's deadline";
    EXPECT_GT(count_of(server.log(), "Troppe richieste in attesa: login di conto"), 0);
    EXPECT_TRUE(server.running());
}

TEST(Throttling, FreshAddressesOneTryEachNeverKeepTheOwnerOut) {
    ServerProcess server;
    // The owner registered the account from an address of its own.
    registra_da(server.port(), indirizzo(200), "assediato", "giusta");
    // Wrong passwords from a never-used address each, from eight attackers
    // that each try again half a second after their answer: every address
    // is as clean as the owner's.
    std::atomic<bool> stop{false};
    std::atomic<int> tentativi{0};
    std::vector<std::thread> attacco;
    for (int t = 0; t < 8; ++t)
        attacco.emplace_back([&, t] {
            for (int k = 0; !stop && k < 250; ++k) {
                try {
                    ProtocolClient c(server.port(), "127." + std::to_string(10 + t) + "." + std::to_string(k / 200) +
                                                        "." + std::to_string(1 + k % 200));
                    if (c.login("assediato", "sbagliata") != 0) ++tentativi;
                } catch (const std::exception&) {
                }
                std::this_thread::sleep_for(500ms);
            }
        });
    // The owner comes back again and again while the attack goes on; each
    // time the right password is verified and lets it in (within the
    // client's deadline; the worst wait is recorded).
    double peggiore = 0;
    for (int volta = 0; volta < 4; ++volta) {
        std::this_thread::sleep_for(2500ms);
        double s = 0;
        EXPECT_TRUE(entra_da(server.port(), indirizzo(200), "assediato", "giusta", 5s, &s)) << volta << ": " << s;
        peggiore = std::max(peggiore, s);
    }
    RecordProperty("owner_worst_s", std::to_string(peggiore));
    stop = true;
    for (auto& t : attacco) t.join();
    EXPECT_GT(tentativi.load(), 30);
    // The limit on guesses at the account stays: five, then one every
    // 60/55 s, besides the owner's own logins.
    const int attacker = verifiche(server, "assediato") - 4;
    EXPECT_LE(attacker, 5 + 12 * 55 / 60 + 2);
    EXPECT_TRUE(server.running());
}

TEST(HashQueue, RegistrationsFromEightAddressesLeaveANewcomerItsTurnAndAreBounded) {
    ServerProcess server;
    const auto t0 = Clock::now();
    // Eight addresses, ten connections each, register new accounts as fast
    // as they are answered.
    std::atomic<bool> stop{false};
    std::atomic<int> accettate{0};
    std::vector<std::thread> flood;
    for (int a = 0; a < 8; ++a)
        for (int k = 0; k < 10; ++k)
            flood.emplace_back([&, a, k] {
                try {
                    ProtocolClient c(server.port(), indirizzo(10 + a));
                    for (int n = 0; !stop; ++n)
                        if (c.registra("r" + std::to_string(a) + "_" + std::to_string(k) + "_" + std::to_string(n),
                                       "pw") == 'y')
                            ++accettate;
                } catch (const std::exception&) {
                }
            });
    std::this_thread::sleep_for(500ms);
    // A newcomer from a clean address registers and logs in at once, every time.
    double peggiore = 0;
    for (int i = 0; i < 6; ++i) {
        ProtocolClient c(server.port(), indirizzo(99));
        const auto t1 = Clock::now();
        const std::string nick = "nuovo" + std::to_string(i);
        EXPECT_EQ(c.registra(nick, "pw"), 'y') << nick;
        EXPECT_EQ(c.login(nick, "pw"), 'y') << nick;
        EXPECT_TRUE(c.read_pos().ok) << nick;
        const double s = std::chrono::duration<double>(Clock::now() - t1).count();
        peggiore = std::max(peggiore, s);
        c.leave(0, 0);
        std::this_thread::sleep_for(200ms);
    }
    RecordProperty("newcomer_worst_s", std::to_string(peggiore));
    // Whatever the addresses, the file grows by the server's store of 500
    // and then one account every two seconds.
    std::this_thread::sleep_for(8s);
    stop = true;
    for (auto& t : flood) t.join();
    const double durata = std::chrono::duration<double>(Clock::now() - t0).count();
    const int righe = count_of(server.accounts(), "\n");
    RecordProperty("accounts_added", std::to_string(righe));
    EXPECT_LE(righe, 500 + static_cast<int>(durata / 2) + 1) << "in " << durata << " s";
    EXPECT_GT(accettate.load(), 100);
    EXPECT_TRUE(server.running());
}

namespace {

// Each address logs its own account in and out, one connection at a time,
// as fast as it is answered, until stop.
void entra_ed_esce(int port, const std::string& from, const std::string& nick, const std::atomic<bool>& stop) {
    while (!stop) {
        try {
            ProtocolClient c(port, from);
            if (c.login(nick, "pw") == 'y' && c.read_pos().ok) c.leave(0, 0);
        } catch (const std::exception&) {
            std::this_thread::sleep_for(20ms);
        }
    }
}

}  // namespace

// Forty addresses, each logging its own account in correctly in a loop, keep
// every place at the hashes and in the queue busy. A newcomer from a never-used
// address and an owner from its own address are each let in within 1 s; the
// refusals for a full queue never count against them.
TEST(HashQueue, FortyAddressesLoggingInCorrectlyLeaveOthersTheirTurn) {
    ServerProcess server;
    constexpr int kAttaccanti = 40;
    for (int i = 0; i < kAttaccanti; ++i)
        registra_da(server.port(), "127.0.1." + std::to_string(1 + i), "giro" + std::to_string(i), "pw");
    registra_da(server.port(), "127.0.2.1", "nuovo", "pw");
    registra_da(server.port(), "127.0.2.2", "padrone", "pw");
    std::atomic<bool> stop{false};
    std::vector<std::thread> giro;
    for (int i = 0; i < kAttaccanti; ++i)
        giro.emplace_back([&, i] {
            entra_ed_esce(server.port(), "127.0.1." + std::to_string(1 + i), "giro" + std::to_string(i), stop);
        });
    std::this_thread::sleep_for(2s);
    struct Caso {
        const char* chi;
        const char* nick;
        std::function<std::string(int)> da;
    };
    const Caso casi[] = {
        {"a newcomer from a never-used address", "nuovo", [](int k) { return "127.0.3." + std::to_string(1 + k); }},
        {"the owner from its own address", "padrone", [](int) { return std::string("127.0.2.2"); }},
    };
    int serviti[2] = {0, 0};
    double peggiore = 0;
    for (int k = 0; k < 10; ++k)
        for (int c = 0; c < 2; ++c) {
            double s = 0;
            if (entra_da(server.port(), casi[c].da(k), casi[c].nick, "pw", 5s, &s) && s <= 1.0) ++serviti[c];
            peggiore = std::max(peggiore, s);
            std::this_thread::sleep_for(300ms);
        }
    stop = true;
    for (auto& t : giro) t.join();
    RecordProperty("worst_s", std::to_string(peggiore));
    RecordProperty("logins", std::to_string(count_of(server.log(), "si e' connesso")));
    RecordProperty("queue_full", std::to_string(count_of(server.log(), "Troppe richieste in attesa")));
    for (int c = 0; c < 2; ++c) EXPECT_GE(serviti[c], 9) << casi[c].chi << " let in within 1 s, of 10 tries";
    EXPECT_TRUE(server.running());
}

// A few addresses registering flat out cannot spend the registrations of
// the whole server: four cannot reach its store at all, eight spend it down
// to the part kept for addresses that have not registered lately. Either
// way a newcomer from a clean address registers.
TEST(HashQueue, RegistrationFloodsLeaveNewcomersTheirShareOfTheStore) {
    for (int indirizzi : {4, 8}) {
        ServerProcess server;
        std::atomic<bool> stop{false};
        std::vector<std::thread> flood;
        for (int a = 0; a < indirizzi; ++a)
            for (int k = 0; k < 10; ++k)
                flood.emplace_back([&, a, k] {
                    try {
                        ProtocolClient c(server.port(), indirizzo(10 + a));
                        for (int n = 0; !stop; ++n)
                            c.registra("f" + std::to_string(a) + "_" + std::to_string(k) + "_" + std::to_string(n),
                                       "pw");
                    } catch (const std::exception&) {
                    }
                });
        // Until the flood has taken what it can: 100 per address at once,
        // and no more than the server's store.
        const int atteso = std::min(indirizzi * 100, 400);
        const auto limite = Clock::now() + 40s;
        while (Clock::now() < limite && count_of(server.accounts(), "\n") < atteso) std::this_thread::sleep_for(200ms);
        std::this_thread::sleep_for(2s);
        int registrati = 0;
        for (int k = 0; k < 10; ++k) {
            ProtocolClient c(server.port(), "127.0.4." + std::to_string(1 + k));
            if (c.registra("arrivato" + std::to_string(k), "pw") == 'y') ++registrati;
            std::this_thread::sleep_for(500ms);
        }
        stop = true;
        for (auto& t : flood) t.join();
        EXPECT_GE(registrati, 9) << indirizzi << " addresses x 10 connections registering";
        EXPECT_TRUE(server.running());
    }
}

namespace {

// A login with the device login request: the token the device holds for the
// account (empty when none). "y" and the device's new token, or the answer.
struct AccessoDispositivo {
    std::string risposta;
    std::string gettone;
};
AccessoDispositivo entra_col_dispositivo(int port, const std::string& from, const std::string& nick,
                                         const std::string& pwd, const std::string& gettone,
                                         std::chrono::milliseconds attesa = 10s) {
    ProtocolClient c(port, from);
    AccessoDispositivo a;
    if (!c.send_raw(std::string(1, protocol::LOGIN_DISPOSITIVO) + nick + ":" + pwd + "\n" + gettone + "\n")) return a;
    a.risposta = c.read_some(1, attesa);
    if (a.risposta != "y") return a;
    const std::string riga = c.read_exact(65, 10s);
    if (riga.size() == 65 && riga.back() == '\n') a.gettone = riga.substr(0, 64);
    if (!c.read_pos().ok) a.risposta = "no spawn";
    else c.leave(0, 0);
    return a;
}

}  // namespace

// Wrong passwords at one account, each from a never-used address, two a
// second, keep the account's turns booked seconds ahead: a login from a
// never-seen address waits about 4 s for one. The owner's device, which
// logged in once before, gets in from a never-seen address within 2 s with
// the token it was given, while the account's guesses stay within their limit.
TEST(Throttling, AnOwnersDeviceGetsInFromANeverSeenAddressUnderAttack) {
    ServerProcess server;
    registra_da(server.port(), indirizzo(200), "assediato", "giusta");
    AccessoDispositivo a = entra_col_dispositivo(server.port(), indirizzo(200), "assediato", "giusta", "");
    ASSERT_EQ(a.risposta, "y");
    ASSERT_EQ(a.gettone.size(), 64u) << "the device is given its token";
    const auto inizio = Clock::now();
    // Each try on a thread of its own, so that two start every second
    // however long their answers take.
    std::atomic<bool> stop{false};
    std::atomic<int> tentativi{0};
    std::vector<std::thread> prove;
    std::thread attacco([&] {
        for (int k = 0; !stop && k < 400; ++k) {
            const auto prossimo = Clock::now() + 500ms;
            prove.emplace_back([&, k] {
                try {
                    ProtocolClient c(server.port(),
                                     "127.1." + std::to_string(k / 200) + "." + std::to_string(1 + k % 200));
                    if (c.login("assediato", "sbagliata", 15s) != 0) ++tentativi;
                } catch (const std::exception&) {
                }
            });
            std::this_thread::sleep_until(prossimo);
        }
    });
    std::this_thread::sleep_for(3s);
    int dentro = 0;
    for (int volta = 0; volta < 7; ++volta) {
        std::this_thread::sleep_for(1500ms);
        const std::string da = "127.2.0." + std::to_string(1 + volta);
        const AccessoDispositivo b = entra_col_dispositivo(server.port(), da, "assediato", "giusta", a.gettone, 2s);
        if (b.risposta == "y") {
            ++dentro;
            a = b;
        }
        ASSERT_EQ(a.gettone.size(), 64u);
    }
    stop = true;
    attacco.join();
    const double secondi = std::chrono::duration<double>(Clock::now() - inizio).count();
    for (auto& t : prove) t.join();
    RecordProperty("owner_in_of_7", std::to_string(dentro));
    EXPECT_GE(dentro, 3) << "the owner's device shares the account's turns";
    EXPECT_GT(tentativi.load(), 10);
    // The limit on guesses at the account is unchanged: five, then one every 60/55 s.
    const int attacker = verifiche(server, "assediato") - 1 - dentro;
    EXPECT_LE(attacker, 5 + static_cast<int>(secondi * 55 / 60) + 2);
    // No token is ever written to the log.
    EXPECT_EQ(server.log().find(a.gettone), std::string::npos);
    EXPECT_TRUE(server.running());
}
