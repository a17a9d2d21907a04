// A peer that asks for a recording and then stops reading, without ever
// closing, lets its place go by itself once its sends have made no progress
// for a while: its address is served again while it is still connected.
#include <filesystem>

#include "recordings_helpers.h"

using namespace testsupport;

TEST(PartiteInRete, APeerThatStopsReadingLosesItsPlaceWhileStillConnected) {
    std::string id;
    const std::string dir = cartella_con_registrazione_grande(id);
    {
        ServerProcess server(dir);
        const std::string chiesta = std::string(1, protocol::RIVEDI_PARTITA) + id;
        const std::string annuncio = protocol::intestazione_invio(24LL * 1024 * 1024);
        Richiedente uno(server.port(), "127.0.0.2", chiesta, 4096);
        Richiedente due(server.port(), "127.0.0.2", chiesta, 4096);
        ASSERT_EQ(uno.righe(2), annuncio);
        ASSERT_EQ(due.righe(2), annuncio);
        const auto inizio = std::chrono::steady_clock::now();
        bool servito = false;
        while (!servito && std::chrono::steady_clock::now() - inizio < 60s) {
            Richiedente r(server.port(), "127.0.0.2", std::string(1, protocol::ELENCO_PARTITE));
            std::string errore;
            auto a = risposta(r.tutto(10s), errore);
            servito = a && a->tipo == protocol::RispostaPartite::Tipo::Elenco;
            if (!servito) std::this_thread::sleep_for(500ms);
        }
        EXPECT_TRUE(servito) << "the stalled peers still hold the address's places";
        // Their answers were ended: what they can still read stops short of
        // the recording, and the server has closed their side.
        EXPECT_LT(uno.tutto(20s).size(), 24u * 1024 * 1024);
        EXPECT_TRUE(uno.chiusa());
    }
    std::filesystem::remove_all(dir);
}
