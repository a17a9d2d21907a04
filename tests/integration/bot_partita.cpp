// The bot playing whole matches against the real server: winning match
// after match, leaving when told to stop, and a nickname already taken.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "protocol_client.h"
#include "server_process.h"
#include "sessione.h"

namespace {

bot::Impostazioni impostazioni(int porta, const std::string& nick, int fd_stop) {
    bot::Impostazioni imp;
    imp.porta = porta;
    imp.nick = nick;
    imp.password = "pw:con:due:punti";
    imp.fd_stop = fd_stop;
    // A lone player also wins by score once the clock has run out.
    imp.limite_risposta = std::chrono::seconds(130);
    return imp;
}

}  // namespace

// The real server and the bot at full speed: it registers, logs in, wins,
// and after the next-match signal logs in again and wins the next match.
TEST(BotPartita, WinsMatchAfterMatchOnTheRealServer) {
    testsupport::ServerProcess server;
    bot::Impostazioni imp = impostazioni(server.port(), "bot-veloce", -1);
    imp.pausa_min = imp.pausa_max = bot::Millis(0);
    imp.partite_max = 2;
    bot::Bilancio b = bot::gioca(imp);
    EXPECT_EQ(b.errore, "");
    EXPECT_EQ(b.partite, 2);
    EXPECT_EQ(b.vittorie, 2);
    EXPECT_GE(b.indizi_letti, 8);
    EXPECT_EQ(testsupport::count_of(server.log(), "L'utente bot-veloce si e' connesso"), 2);
}

// Told to stop in the middle of a match, the bot sends the leave command
// with its position and then the abnormal-exit notice.
TEST(BotPartita, LeavesTheGameAndTheFrontDeskWhenStopped) {
    testsupport::ServerProcess server;
    int arresto[2];
    ASSERT_EQ(pipe(arresto), 0);
    bot::Impostazioni imp = impostazioni(server.port(), "bot-lento", arresto[0]);
    imp.pausa_min = imp.pausa_max = bot::Millis(100);
    bot::Bilancio b;
    std::thread t([&] { b = bot::gioca(imp); });
    ASSERT_TRUE(server.wait_for_log("L'utente bot-lento si e' connesso", std::chrono::seconds(10)));
    // Past the password check and a few moves into the match.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    char uno = 1;
    ASSERT_EQ(write(arresto[1], &uno, 1), 1);
    t.join();
    close(arresto[0]);
    close(arresto[1]);
    EXPECT_EQ(b.errore, "");
    EXPECT_TRUE(b.fermato);
    EXPECT_GT(b.mosse, 0);
    EXPECT_TRUE(server.wait_for_log("Utente bot-lento Disconnesso in Data", std::chrono::seconds(5)));
    EXPECT_TRUE(server.wait_for_log("Utente non loggato disconnesso in maniera anomala", std::chrono::seconds(5)));
}

// A nickname already registered by someone else (an earlier bot whose
// process number came round again) does not stop the bot: it registers
// under a suffixed name and plays.
TEST(BotPartita, ATakenNicknameGetsASuffix) {
    testsupport::ServerProcess server;
    {
        testsupport::ProtocolClient altro(server.port());
        ASSERT_EQ(altro.registra("bot-doppio", "un'altra"), 'y');
    }
    bot::Impostazioni imp = impostazioni(server.port(), "bot-doppio", -1);
    imp.pausa_min = imp.pausa_max = bot::Millis(0);
    imp.partite_max = 1;
    bot::Bilancio b = bot::gioca(imp);
    EXPECT_EQ(b.errore, "");
    EXPECT_EQ(b.partite, 1);
    EXPECT_TRUE(server.wait_for_log("Nuovo utente registrato con bot-doppio-", std::chrono::seconds(5)));
}

// The bot finds the server by an IPv6 address, an IPv4 one or a name; the
// server's line for its connection shows the family it came by.
TEST(BotPartita, ReachesTheServerByAnAddressOfEitherFamilyOrByName) {
    struct Caso {
        const char* host;
        const char* da;  // how the connection line shows the bot; nullptr: either family
    };
    for (const Caso caso : {Caso{"::1", "(::1,"}, Caso{"127.0.0.1", "(127.0.0.1,"}, Caso{"localhost", nullptr}}) {
        SCOPED_TRACE(caso.host);
        if (std::string(caso.host) == "::1" && !testsupport::ipv6_loopback()) {
            std::printf("no IPv6 loopback (::1) on this machine: the bot is not tried over it\n");
            continue;
        }
        testsupport::ServerProcess server;
        bot::Impostazioni imp = impostazioni(server.port(), "bot-indirizzo", -1);
        imp.host = caso.host;
        imp.pausa_min = imp.pausa_max = bot::Millis(0);
        imp.partite_max = 1;
        bot::Bilancio b = bot::gioca(imp);
        EXPECT_EQ(b.errore, "");
        EXPECT_EQ(b.vittorie, 1);
        const std::string log = server.log();
        if (caso.da != nullptr) {
            EXPECT_NE(log.find(std::string("Nuova Connessione Da : ") + caso.da), std::string::npos) << log;
        }
        EXPECT_EQ(testsupport::count_of(log, "::ffff:"), 0) << log;
    }
}
