// The recorded matches over the game's port: the list of the newest with
// their outcomes, and a recording by its id from that list, byte for byte.
// A peer names only what the list holds; it is held to a few answers at
// once, from its address and in all; and a peer that stops reading holds
// its place for a while and nothing else: players, the feed and other peers
// go on.
#include <filesystem>
#include <fstream>

#include "feed_helpers.h"
#include "recordings_helpers.h"
#include "registrazione.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// The list within the deadline holds match partita in that state.
bool elenco_con(int port, long partita, protocol::StatoVoce stato, std::chrono::milliseconds deadline) {
    const auto fine = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < fine) {
        const auto voci = elenco(port);
        const auto* v = voce(voci, partita);
        if (v != nullptr && v->stato == stato) return true;
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

}  // namespace

// A match being played is listed as such; once won, with its winner, and
// its recording comes back exactly as the server wrote it. A recording with
// no outcome from before is listed as cut short.
TEST(PartiteInRete, AFinishedMatchIsListedWithItsOutcomeAndComesBackByteForByte) {
    const std::string dir = make_temp_dir();
    fs::create_directory(dir + "/partite");
    std::vector<std::string> mappa(protocol::RIGHE, std::string(protocol::COLONNE, protocol::FEED_LIBERA));
    const std::string vecchia = protocol::intestazione_registrazione(5, 1767225600, mappa);
    std::ofstream(dir + "/partite/20260101-000000-000005.partita") << vecchia;
    {
        ServerProcess server(dir);
        GiocatoreDiProva vincitore;
        ASSERT_TRUE(entra(server.port(), vincitore, "vincitore"));
        const MapDump map = mappa_corrente(server);
        ASSERT_TRUE(map.ok);
        EXPECT_TRUE(elenco_con(server.port(), 1, protocol::StatoVoce::InCorso, 10s));
        std::string r;
        ASSERT_TRUE(segui_la_catena(vincitore, map, &r));
        ASSERT_EQ(r, "v");
        ASSERT_TRUE(elenco_con(server.port(), 1, protocol::StatoVoce::Conclusa, 10s));

        const auto voci = elenco(server.port());
        const auto* v = voce(voci, 1);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->esito.modo, protocol::Modo::Tesoro);
        EXPECT_EQ(v->esito.vincitore, "vincitore");
        EXPECT_EQ(v->esito.indizi, 4);
        const auto* interrotta = voce(voci, 5);
        ASSERT_NE(interrotta, nullptr);
        EXPECT_EQ(interrotta->stato, protocol::StatoVoce::Interrotta);
        EXPECT_EQ(voci.back().partita, 5) << "newest first";

        const std::string testo = chiedi_registrazione(server.port(), v->id);
        std::string errore;
        auto a = risposta(testo, errore);
        ASSERT_TRUE(a.has_value()) << errore;
        ASSERT_EQ(a->tipo, protocol::RispostaPartite::Tipo::Registrazione);
        EXPECT_EQ(std::string(a->corpo), read_file(dir + "/partite/" + v->id + ".partita"));
        auto p = protocol::leggi_registrazione(a->corpo, errore);
        ASSERT_TRUE(p.has_value()) << errore;
        EXPECT_TRUE(p->intera);
    }
    fs::remove_all(dir);
}

// Only an id of the list names a recording: a path, a link, an id of the
// right shape that is not listed, an empty or overlong one are refused with
// a clear answer and a clean close, and the server goes on.
TEST(PartiteInRete, WhatIsNotInTheListIsRefusedAndTheServerGoesOn) {
    const std::string dir = make_temp_dir();
    fs::create_directory(dir + "/partite");
    std::ofstream(dir + "/partite/20260101-000000-000001.partita") << "tesoro-partita 1\n";
    ASSERT_EQ(symlink("../utenti.txt", (dir + "/partite/20260101-000000-000002.partita").c_str()), 0);
    {
        ServerProcess server(dir);
        ASSERT_EQ(registra_su_porta(server.port(), "segreto", "pw"), testing::AssertionSuccess());
        const std::string lungo(4096, 'x');
        const std::string casi[] = {
            "../utenti.txt",
            "/etc/passwd",
            "",
            lungo,
            "20260101-000000-000002",  // a link to the accounts, never listed
            "20270103-011502-000003",  // the right shape, not there
            "20260101-000000-000001/../../utenti.txt",
            "20260101-000000-000001 ",
            "20260101-000000-000001.partita",
        };
        for (const std::string& id : casi) {
            SCOPED_TRACE(id.substr(0, 60));
            Richiedente r(server.port(), "127.0.0.2", std::string(1, protocol::RIVEDI_PARTITA) + id);
            const std::string testo = r.tutto(10s);
            EXPECT_TRUE(r.chiusa()) << "closed after its answer";
            std::string errore;
            auto a = risposta(testo, errore);
            ASSERT_TRUE(a.has_value()) << errore << "\n" << testo;
            EXPECT_EQ(a->tipo, protocol::RispostaPartite::Tipo::Rifiuto);
            EXPECT_EQ(a->motivo, protocol::RIFIUTO_SCONOSCIUTA);
            EXPECT_EQ(testo.find("segreto"), std::string::npos);
        }
        // Listed and plain: its bytes come.
        auto a = chiedi_registrazione(server.port(), "20260101-000000-000001");
        EXPECT_EQ(a, protocol::intestazione_invio(17) + "tesoro-partita 1\n");
        GiocatoreDiProva g;
        EXPECT_TRUE(entra(server.port(), g, "ancora"));
        EXPECT_TRUE(server.running());
    }
    fs::remove_all(dir);
}

// Two answers at once per address, sixteen in all (the host's loopback has
// places of its own): one more is refused with the reason, while another
// address, the loopback, a player and a watcher are served; once the
// stalled peers go, their places are free again.
TEST(PartiteInRete, PeersThatStopReadingHoldAFewPlacesAndNobodyElseWaits) {
    descrittori(600);
    std::string id;
    const std::string dir = cartella_con_registrazione_grande(id);
    {
        ServerProcess server(dir);
        const std::string chiesta = std::string(1, protocol::RIVEDI_PARTITA) + id;
        std::vector<std::unique_ptr<Richiedente>> fermi;
        // Each reads the answer's header and then nothing: the server is stuck
        // sending the rest to it.
        auto fermo = [&](const std::string& da) {
            fermi.push_back(std::make_unique<Richiedente>(server.port(), da, chiesta, 4096));
            return fermi.back()->righe(2);
        };
        const std::string annuncio = protocol::intestazione_invio(24LL * 1024 * 1024);
        ASSERT_EQ(fermo("127.0.0.2"), annuncio);
        ASSERT_EQ(fermo("127.0.0.2"), annuncio);
        Richiedente terzo(server.port(), "127.0.0.2", chiesta);
        EXPECT_EQ(terzo.tutto(10s), protocol::risposta_rifiuto(protocol::RIFIUTO_TROPPE_INDIRIZZO));
        Richiedente lista(server.port(), "127.0.0.2", std::string(1, protocol::ELENCO_PARTITE));
        EXPECT_EQ(lista.tutto(10s), protocol::risposta_rifiuto(protocol::RIFIUTO_TROPPE_INDIRIZZO));
        // Another address gets the whole recording meanwhile.
        const std::string intera = chiedi_registrazione(server.port(), id, "127.0.0.3");
        EXPECT_EQ(intera.size(), annuncio.size() + 24u * 1024 * 1024);
        for (int i = 0; i < 7; ++i) {
            const std::string da = "127.0.1." + std::to_string(i + 1);
            ASSERT_EQ(fermo(da), annuncio) << da;
            ASSERT_EQ(fermo(da), annuncio) << da;
        }
        Richiedente oltre(server.port(), "127.0.2.1", std::string(1, protocol::ELENCO_PARTITE));
        EXPECT_EQ(oltre.tutto(10s), protocol::risposta_rifiuto(protocol::RIFIUTO_TROPPE));
        EXPECT_FALSE(elenco(server.port(), "127.0.0.1").empty()) << "the loopback has places of its own";

        GiocatoreDiProva g;
        EXPECT_TRUE(entra(server.port(), g, "giocatore", "pw", "127.0.3.1"));
        OsservatoreDiProva o(server.port(), "127.0.3.2");
        EXPECT_TRUE(o.frame(5s).has_value()) << "the feed goes on";
        EXPECT_LT(cpu_during(server.pid(), 1s), 0.5) << "stalled sends do not spin";

        fermi.clear();
        bool di_nuovo = false;
        const auto fine = std::chrono::steady_clock::now() + 20s;
        while (!di_nuovo && std::chrono::steady_clock::now() < fine) {
            Richiedente r(server.port(), "127.0.2.1", std::string(1, protocol::ELENCO_PARTITE));
            std::string errore;
            auto a = risposta(r.tutto(10s), errore);
            di_nuovo = a && a->tipo == protocol::RispostaPartite::Tipo::Elenco;
            if (!di_nuovo) std::this_thread::sleep_for(200ms);
        }
        EXPECT_TRUE(di_nuovo) << "the places are free once the stalled peers have gone";
        EXPECT_TRUE(server.running());
    }
    fs::remove_all(dir);
}

// Three hundred addresses ask for the big recording at once and go silent:
// a few hold places, the rest are refused at once; a login from yet another
// address and the feed are served, and the server does not spin.
TEST(PartiteInRete, ACrowdOfAddressesThatAskAndGoSilentLocksNobodyOut) {
    descrittori(900);
    std::string id;
    const std::string dir = cartella_con_registrazione_grande(id);
    {
        ServerProcess server(dir);
        const std::string chiesta = std::string(1, protocol::RIVEDI_PARTITA) + id;
        std::vector<std::unique_ptr<Richiedente>> folla;
        for (int i = 0; i < 300; ++i) {
            const std::string da = "127.1." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1);
            folla.push_back(std::make_unique<Richiedente>(server.port(), da, i % 3 == 0 ? "E" : chiesta, 4096));
            ASSERT_TRUE(folla.back()->aperto()) << i;
        }
        GiocatoreDiProva g;
        EXPECT_TRUE(entra(server.port(), g, "in_mezzo", "pw", "127.0.5.1"));
        OsservatoreDiProva o(server.port(), "127.0.5.2");
        EXPECT_TRUE(o.frame(5s).has_value());
        EXPECT_LT(cpu_during(server.pid(), 1s), 0.5);
        folla.clear();
        EXPECT_FALSE(elenco(server.port(), "127.0.5.3").empty());
        EXPECT_TRUE(server.running());
    }
    fs::remove_all(dir);
}
