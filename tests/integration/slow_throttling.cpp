// A whole minute of password guessing: one address with many connections,
// and 64 addresses at one account, against the budgets per minute, and the
// one summary line per address and minute that throttled requests leave.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <deque>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// The server's clock on each verification line of nick ("... in data :
// D/M/Y Ora :(h:m:s)"), in seconds, in the order of the log.
std::vector<std::time_t> istanti_verifiche(const std::string& log, const std::string& nick) {
    const std::string inizio = "L'utente " + nick + " si e' connesso in data : ";
    std::vector<std::time_t> istanti;
    std::istringstream righe(log);
    for (std::string riga; std::getline(righe, riga);) {
        if (riga.rfind(inizio, 0) != 0) continue;
        std::tm t{};
        if (std::sscanf(riga.c_str() + inizio.size(), "%d/%d/%d Ora :(%d:%d:%d)", &t.tm_mday, &t.tm_mon, &t.tm_year,
                        &t.tm_hour, &t.tm_min, &t.tm_sec) != 6)
            continue;
        t.tm_mon -= 1;
        t.tm_year -= 1900;
        t.tm_isdst = -1;
        istanti.push_back(std::mktime(&t));
    }
    return istanti;
}

// The most verification lines of nick within any stretch of the server's
// clock shorter than a minute: stamps whole seconds apart by at most 57 were
// written less than 58 s apart, which leaves two seconds for a handler
// delayed between its permission and its line. The stretch is the server's
// own, so a test that reads the log late cannot count a verification of the
// next minute in this one.
int verifiche_in_un_minuto(const std::string& log, const std::string& nick) {
    std::vector<std::time_t> istanti = istanti_verifiche(log, nick);
    std::sort(istanti.begin(), istanti.end());
    std::size_t massimo = 0;
    std::deque<std::time_t> finestra;
    for (std::time_t t : istanti) {
        finestra.push_back(t);
        while (t - finestra.front() > 57) finestra.pop_front();
        massimo = std::max(massimo, finestra.size());
    }
    return static_cast<int>(massimo);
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
    // The summary of each throttled address's first minute comes once that minute is over.
    const bool riassunto = server.wait_for_log("Richieste frenate dall'indirizzo 127.0.0.1 : ", 15s);
    stop = true;
    for (auto& t : threads) t.join();

    EXPECT_TRUE(riassunto);
    const std::string log = server.log();
    EXPECT_GT(verifiche(log, "uno_solo"), 0);
    EXPECT_LE(verifiche_in_un_minuto(log, "uno_solo"), 10) << "one address, four connections, one minute";
    EXPECT_LE(verifiche_in_un_minuto(log, "assediato"), 60) << "64 addresses at one account, one minute";
    EXPECT_EQ(count_of(log, "Richieste frenate dall'indirizzo 127.0.0.1 : "), 1) << "one line per address and minute";
    // Throttled requests have no line of their own: every login line is a verification.
    EXPECT_EQ(count_of(log, "si e' connesso"), verifiche(log, "uno_solo") + verifiche(log, "assediato"));
    EXPECT_TRUE(server.running());
}
