// Hostile clients in the game: processes killed at every phase, random
// bytes as game commands, a client that never reads what it is sent. After
// each the server holds no more descriptors or threads than before, the
// vanished player is off the list and off the map, and can log in again.
#include <random>

#include "robustness_common.h"

using namespace testsupport;

namespace {

// What the child client does before it is killed.
enum class Fase { Collegato, Registrato, LoginSenzaLeggere, InGioco, RispostaInViaggio, TornatoAlBanco };

struct Caso {
    const char* name;
    Fase fase;
};

void PrintTo(const Caso& c, std::ostream* os) { *os << c.name; }

// A few moves from the spawn; returns the position the server answered last.
std::pair<int, int> passeggia(ProtocolClient& c, int r, int k) {
    for (char key : {'d', 's', 'a', 'w', 'd'}) {
        auto a = decode_answer(c.move(key, r, k));
        if (a.kind != Answer::Position) _exit(4);
        if (a.code == '+') c.read_line(200);
        if (a.code == ' ') {
            r = a.r;
            k = a.c;
        }
    }
    return {r, k};
}

// The child's steps for each phase; the two bytes it reports are the
// position of its player, or 255 255 when it has none.
std::string passi(int port, const std::string& nick, Fase fase) {
    // Never closed: the connection stays open until the process is killed.
    ProtocolClient& c = *new ProtocolClient(port);
    std::string nessuna(2, static_cast<char>(255));
    switch (fase) {
        case Fase::Collegato: return nessuna;
        case Fase::Registrato:
            if (c.registra(nick + "_bis", "pw") != 'y') _exit(2);
            return nessuna;
        case Fase::LoginSenzaLeggere: c.send_raw("b" + nick + ":pw\n"); return nessuna;
        default: break;
    }
    if (c.login(nick, "pw") != 'y') _exit(2);
    auto spawn = c.read_pos();
    if (!spawn.ok) _exit(2);
    auto [r, k] = passeggia(c, spawn.r, spawn.c);
    if (fase == Fase::RispostaInViaggio) {
        for (int i = 0; i < 50; ++i) c.send_raw("i");
    } else if (fase == Fase::TornatoAlBanco) {
        c.leave(r, k);
        return nessuna;
    }
    return std::string{static_cast<char>(r), static_cast<char>(k)};
}

}  // namespace

class KilledClient : public testing::TestWithParam<Caso> {};

TEST_P(KilledClient, LeavesNoGhostNoRecordNoDescriptorNoThread) {
    Ambiente a;
    const std::string nick = "vittima";
    ASSERT_TRUE(registra_su_porta(a.server.port(), nick, "pw"));
    GiocatoreDiProva sonda;
    ASSERT_TRUE(entra(a.server.port(), sonda, "sonda"));
    const Risorse base = risorse_di(a.server.pid());
    const int port = a.server.port();
    const Fase fase = GetParam().fase;

    ClienteFiglio figlio([&] { return passi(port, nick, fase); });
    const std::string pos = figlio.pronto();
    ASSERT_EQ(pos.size(), 2u) << "the child client did not reach its phase";
    figlio.uccidi();

    EXPECT_TRUE(torna_a(a.server, base));
    EXPECT_EQ(giocatori_visti(sonda), std::vector<std::string>{});
    if (static_cast<unsigned char>(pos[0]) != 255) {
        const MapDump m = mappa_corrente(a.server);
        EXPECT_TRUE(cella_libera(sonda, m, pos[0], pos[1]));
    }
    ProtocolClient di_nuovo(port);
    EXPECT_EQ(di_nuovo.login(nick, "pw"), 'y') << "the killed player cannot log in again";
    di_nuovo.reset();
    sonda->leave(sonda.r, sonda.c);
    sonda.conn.reset();
    a.verifica("dopo_" + std::string(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(RobustGame, KilledClient,
                         testing::Values(Caso{"JustConnected", Fase::Collegato},
                                         Caso{"AfterRegistering", Fase::Registrato},
                                         Caso{"BeforeReadingTheSpawn", Fase::LoginSenzaLeggere},
                                         Caso{"InTheGame", Fase::InGioco},
                                         Caso{"WithAnswersOnTheirWay", Fase::RispostaInViaggio},
                                         Caso{"BackAtTheFrontDesk", Fase::TornatoAlBanco}),
                         [](const testing::TestParamInfo<Caso>& info) { return std::string(info.param.name); });

// Players that send random game commands (random keys, forged and
// out-of-range positions, bytes of no command) and then vanish or exit. The
// seed is fixed: a failure repeats.
TEST(RobustGame, RandomCommandsLeaveAConsistentMapAndPlayerList) {
    Ambiente a;
    GiocatoreDiProva sonda;
    ASSERT_TRUE(entra(a.server.port(), sonda, "sonda"));
    std::mt19937 rng(4242);
    std::uniform_int_distribution<int> lunghezza(1, 6), quanti(5, 60), tasto(0, 9);
    const char tasti[] = {'w', 'a', 's', 'd', 'w', 'a', 's', 'd', 'i', 't'};
    for (int giro = 0; giro < 20; ++giro) {
        const std::string nick = "caotico" + std::to_string(giro);
        GiocatoreDiProva g;
        ASSERT_TRUE(entra(a.server.port(), g, nick));
        int n = quanti(rng);
        for (int i = 0; i < n; ++i) {
            std::string cmd = byte_casuali(rng, static_cast<std::size_t>(lunghezza(rng)));
            if (i + 1 < n) cmd[0] = tasti[tasto(rng)];  // the last one may be no command at all
            if (!g->send_raw(cmd)) break;
            g->read_until_quiet(5ms, 200ms);
        }
        if (giro % 2 == 0) g->reset();
    }
    EXPECT_EQ(giocatori_visti(sonda), std::vector<std::string>{});
    EXPECT_TRUE(mappa_senza_fantasmi(sonda, mappa_corrente(a.server)));
    for (int giro = 0; giro < 20; ++giro) {
        ProtocolClient c(a.server.port());
        EXPECT_EQ(c.login("caotico" + std::to_string(giro), "pw"), 'y') << giro;
        c.reset();
    }
    sonda.conn.reset();
    a.verifica("dopo_il_caos");
}

// A client that asks and asks and never reads: once the server's write to it
// has been blocked for a while the connection is dropped like a broken one,
// and it takes its player, its descriptor and its thread with it.
TEST(RobustGame, ClientThatNeverReadsIsDroppedWithEverythingItHeld) {
    Ambiente a;
    // Eight long nicknames make every users-info text close to its 4999 bytes.
    std::vector<GiocatoreDiProva> folla(8);
    for (std::size_t i = 0; i < folla.size(); ++i)
        ASSERT_TRUE(entra(a.server.port(), folla[i], std::string(500, static_cast<char>('a' + i))));
    GiocatoreDiProva sonda;
    ASSERT_TRUE(entra(a.server.port(), sonda, "sonda"));
    const Risorse base = risorse_di(a.server.pid());

    GiocatoreDiProva sordo;
    sordo.conn = std::make_unique<ProtocolClient>(a.server.port(), 4096);
    sordo.nick = "sordo";
    sordo.pwd = "pw";
    ASSERT_EQ(sordo->registra("sordo", "pw"), 'y');
    ASSERT_TRUE(accedi(sordo));
    const int r = sordo.r, c = sordo.c;
    // Far more answer bytes than the socket buffers of both sides can hold;
    // paced so that most requests are read one by one.
    for (int i = 0; i < 4000; ++i) {
        if (!sordo->send_raw("i")) break;
        std::this_thread::sleep_for(1ms);
    }
    const auto fine = std::chrono::steady_clock::now() + 40s;
    std::vector<std::string> visti;
    do {
        std::this_thread::sleep_for(250ms);
        visti = giocatori_visti(sonda);
    } while (std::find(visti.begin(), visti.end(), "sordo") != visti.end() && std::chrono::steady_clock::now() < fine);
    EXPECT_EQ(std::find(visti.begin(), visti.end(), "sordo"), visti.end()) << "the deaf client is still listed";
    EXPECT_TRUE(cella_libera(sonda, mappa_corrente(a.server), r, c));
    // Its socket is gone from the server although the test still holds its end.
    EXPECT_TRUE(torna_a(a.server, base));
    ProtocolClient di_nuovo(a.server.port());
    EXPECT_EQ(di_nuovo.login("sordo", "pw"), 'y');
}

// A byte of no command ends the game loop but keeps the record (and its old
// position) until the connection ends. By then another player may stand on
// that cell: the end of the connection must not wipe that player's "O".
TEST(RobustGame, LeftoverRecordDoesNotEraseThePlayerNowOnItsCell) {
    Ambiente a;
    GiocatoreDiProva lascia, occupa, sonda;
    ASSERT_TRUE(entra(a.server.port(), lascia, "lascia"));
    ASSERT_TRUE(entra(a.server.port(), occupa, "occupa"));
    ASSERT_TRUE(entra(a.server.port(), sonda, "sonda"));
    const MapDump m = mappa_corrente(a.server);
    const int r = lascia.r, c = lascia.c;
    ASSERT_TRUE(lascia->send_raw("x"));
    ASSERT_TRUE(lascia->silent_for(200ms));
    ASSERT_TRUE(cella_libera(occupa, m, r, c)) << "the cell left by the game loop is free";
    ASSERT_TRUE(lascia->send_raw("c"));
    ASSERT_TRUE(lascia->wait_closed());
    std::vector<std::string> visti;
    const auto fine = std::chrono::steady_clock::now() + 5s;
    do {
        visti = giocatori_visti(sonda);
    } while (visti.size() > 1 && std::chrono::steady_clock::now() < fine);
    ASSERT_EQ(visti, std::vector<std::string>{"occupa"});
    char key = 0;
    ASSERT_TRUE(cammina_vicino(sonda, m, r, c, &key));
    auto risposta = decode_answer(sonda->move(key, sonda.r, sonda.c));
    EXPECT_EQ(risposta.code, 'O') << "the player on [" << r << "][" << c << "] lost its \"O\"";
    EXPECT_EQ(risposta.r, sonda.r);
    EXPECT_EQ(risposta.c, sonda.c);
}

// The same connection, back at the front desk with its record kept, logs in
// under a second nickname and leaves that game the same way: when it ends,
// neither nickname stays taken.
TEST(RobustGame, ConnectionThatLoggedInTwiceFreesBothNicknames) {
    Ambiente a;
    GiocatoreDiProva g;
    ASSERT_TRUE(entra(a.server.port(), g, "primo_nome"));
    ASSERT_TRUE(g->send_raw("x"));
    ASSERT_TRUE(g->silent_for(200ms));  // the byte is read alone, and gets no answer
    ASSERT_EQ(g->registra("secondo_nome", "pw"), 'y');
    ASSERT_EQ(g->login("secondo_nome", "pw"), 'y');
    ASSERT_TRUE(g->read_pos().ok);
    ASSERT_TRUE(g->send_raw("x"));  // both records are now kept until the connection ends
    ASSERT_TRUE(g->silent_for(200ms));
    g->reset();
    for (const char* nick : {"primo_nome", "secondo_nome"}) {
        SCOPED_TRACE(nick);
        ProtocolClient di_nuovo(a.server.port());
        char risposta = 0;
        const auto fine = std::chrono::steady_clock::now() + 3s;
        while ((risposta = di_nuovo.login(nick, "pw")) == 'g' && std::chrono::steady_clock::now() < fine)
            std::this_thread::sleep_for(50ms);
        EXPECT_EQ(risposta, 'y') << nick << " stays taken after its connection ended";
    }
}
