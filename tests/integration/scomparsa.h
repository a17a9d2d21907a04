// A player whose network vanishes (no FIN, no reset) is noticed by the
// server's keepalive probes and dropped, which frees the nickname; a player
// who is silent but reachable answers the probes and stays. Shared by the
// test with a bound shortened through TESORO_DEAD_PEER_S and the slow test
// of the default bound.
#pragma once

#include <cstdlib>

#include "match_helpers.h"
#include "rete_isolata.h"

namespace testsupport {

// Logs nick in on the connection: true on "y" and the spawn.
inline bool dentro(ProtocolClient& c, const std::string& nick) {
    return c.registra(nick, "pw") == 'y' && c.login(nick, "pw") == 'y' && c.read_pos().ok;
}

// Runs the case in rete (two players) with the server's bound set to limite
// seconds (0: the default, 120 s). Returns how long the nickname took to be
// freed, or -1.
inline double nickname_liberato_dopo(ReteIsolata& rete, int limite) {
    using Clock = std::chrono::steady_clock;
    const int atteso = limite > 0 ? limite : 120;
    EXPECT_TRUE(rete.entra(rete.server()));
    if (limite > 0) setenv("TESORO_DEAD_PEER_S", std::to_string(limite).c_str(), 1);
    auto server = std::make_unique<ServerProcess>();
    unsetenv("TESORO_DEAD_PEER_S");
    rete.torna();

    // Player 0 will vanish; player 1 stays silent but reachable, and later
    // tries the vanished player's nickname from its own namespace.
    EXPECT_TRUE(rete.entra(rete.giocatore(0)));
    ProtocolClient viandante(server->port(), rete.indirizzo(0));
    EXPECT_TRUE(rete.entra(rete.giocatore(1)));
    ProtocolClient silenzioso(server->port(), rete.indirizzo(1));
    ProtocolClient altrove(server->port(), rete.indirizzo(1));
    ProtocolClient terzo(server->port(), rete.indirizzo(1));
    rete.torna();
    if (!dentro(viandante, "viandante") || !dentro(silenzioso, "silenzioso")) {
        ADD_FAILURE() << "the players did not get in";
        return -1;
    }

    EXPECT_TRUE(rete.scollega(0));
    const auto t0 = Clock::now();
    EXPECT_EQ(altrove.login("viandante", "pw"), 'g') << "still in the game right after the link went down";
    // Tries again every half second until the nickname is free.
    char risposta = 'g';
    while (risposta == 'g' && Clock::now() - t0 < std::chrono::seconds(3 * atteso)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        risposta = altrove.login("viandante", "pw");
    }
    const double liberato = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_EQ(risposta, 'y') << "after " << liberato << " s";
    EXPECT_TRUE(altrove.read_pos().ok);

    // The silent player, quiet all along, is still in the game and answered.
    EXPECT_NE(silenzioso.time_reply(), -1);
    EXPECT_EQ(terzo.login("silenzioso", "pw"), 'g');
    EXPECT_TRUE(server->running());
    return risposta == 'y' ? liberato : -1;
}

}  // namespace testsupport
