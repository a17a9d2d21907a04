// A whole minute of password guessing: one address with many connections,
// and 64 addresses at one account, against the budgets per minute, and the
// one summary line per address and minute that throttled requests leave.
#include <atomic>
#include <thread>

#include "match_helpers.h"

using namespace testsupport;

namespace {

// Guesses on one connection after another from the address until stop.
void indovina(int port, const std::string& from, const std::string& nick, const std::atomic<bool>& stop) {
    for (int connections = 0; !stop && connections < 10000; ++connections) {
        try {
            ProtocolClient c(port, from);
            while (!stop && c.send_raw("b" + nick + ":sbagliata\n") && !c.read_some(1, 5s).empty()) {
            }
        } catch (const std::exception&) {
            std::this_thread::sleep_for(50ms);
        }
    }
}

int verifiche(const std::string& log, const std::string& nick) {
    return count_of(log, "L'utente " + nick + " si e' connesso");
}

}  // namespace

TEST(ThrottlingOverAMinute, VerdictsStayWithinTheBudgetsAndEachAddressGetsOneSummaryLine) {
    ServerProcess server;
    for (const char* nick : {"uno_solo", "assediato"}) {
        ProtocolClient c(server.port(), "127.0.0.250");
        ASSERT_EQ(c.registra(nick, "giusta"), 'y');
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { indovina(server.port(), "127.0.0.1", "uno_solo", stop); });
    for (int i = 0; i < 64; ++i)
        threads.emplace_back(
            [&, i] { indovina(server.port(), "127.0.1." + std::to_string(i + 1), "assediato", stop); });

    std::this_thread::sleep_for(60s);
    const std::string dopo_un_minuto = server.log();
    // The summary of each throttled address's first minute comes once that minute is over.
    const bool riassunto = server.wait_for_log("Richieste frenate dall'indirizzo 127.0.0.1 : ", 15s);
    stop = true;
    for (auto& t : threads) t.join();

    EXPECT_LE(verifiche(dopo_un_minuto, "uno_solo"), 10) << "one address, four connections, one minute";
    EXPECT_LE(verifiche(dopo_un_minuto, "assediato"), 60) << "64 addresses at one account, one minute";
    EXPECT_TRUE(riassunto);
    const std::string log = server.log();
    EXPECT_EQ(count_of(log, "Richieste frenate dall'indirizzo 127.0.0.1 : "), 1) << "one line per address and minute";
    // Throttled requests have no line of their own: every login line is a verification.
    EXPECT_EQ(count_of(log, "si e' connesso"), verifiche(log, "uno_solo") + verifiche(log, "assediato"));
    EXPECT_TRUE(server.running());
}
