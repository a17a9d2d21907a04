// Connections that break while a match ends: during the end-of-match wait,
// the winner's own, or one still in the game that the others wait for. The
// others still get the next-match signal, the next map is made once, and
// nobody is left on the list or on the map.
#include "robustness_common.h"

using namespace testsupport;

namespace {

enum class Chi { Vincitore, Perdente, AncoraInGioco };
enum class Come { Reset, Chiusura };

struct Caso {
    const char* name;
    Chi chi;
    Come come;
};

void PrintTo(const Caso& c, std::ostream* os) { *os << c.name; }

void rompi(GiocatoreDiProva& g, Come come) {
    if (come == Come::Reset) g->reset();
    else g.conn.reset();
}

}  // namespace

class BrokenAtTheEnd : public testing::TestWithParam<Caso> {};

TEST_P(BrokenAtTheEnd, TheOthersGetTheNextMatchAndNothingIsLeftBehind) {
    Ambiente a;
    const int port = a.server.port();
    GiocatoreDiProva vince, perde, gioca;
    ASSERT_TRUE(entra(port, vince, "vince"));
    ASSERT_TRUE(entra(port, perde, "perde"));
    ASSERT_TRUE(entra(port, gioca, "gioca"));
    const MapDump m = mappa_corrente(a.server);
    ASSERT_TRUE(m.ok);

    std::string risposta;
    ASSERT_TRUE(segui_la_catena(vince, m, &risposta));
    ASSERT_EQ(risposta, "v");
    ASSERT_EQ(perde->move('w', perde.r, perde.c), "f");

    // The match is over; "gioca" has not learnt it yet, so the others wait.
    GiocatoreDiProva* rotto = GetParam().chi == Chi::Vincitore  ? &vince
                              : GetParam().chi == Chi::Perdente ? &perde
                                                                : &gioca;
    rompi(*rotto, GetParam().come);
    if (rotto != &gioca) {
        ASSERT_EQ(gioca->move('w', gioca.r, gioca.c), "f");
    }

    std::vector<GiocatoreDiProva*> rimasti;
    for (GiocatoreDiProva* g : {&vince, &perde, &gioca})
        if (g != rotto) rimasti.push_back(g);
    for (GiocatoreDiProva* g : rimasti) {
        ASSERT_TRUE(aspetta_prossima(*g, 20s)) << g->nick << " got no next-match signal";
        ASSERT_TRUE(accedi(*g)) << g->nick;
    }
    EXPECT_TRUE(a.server.wait_for_log("Nuova mappa generata in data ", 20s, 2));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(count_of(a.server.log(), "Nuova mappa generata in data "), 2) << "one next map, one generator";

    // The broken player's nickname comes back at once.
    rotto->conn = std::make_unique<ProtocolClient>(port);
    ASSERT_TRUE(accedi(*rotto)) << rotto->nick << " cannot log in again";

    GiocatoreDiProva& sonda = *rimasti.front();
    std::vector<std::string> attesi;
    std::set<std::pair<int, int>> vivi;
    for (GiocatoreDiProva* g : {&vince, &perde, &gioca}) {
        if (g == &sonda) continue;
        attesi.push_back(g->nick);
        vivi.insert({g->r, g->c});
    }
    std::sort(attesi.begin(), attesi.end());
    EXPECT_EQ(giocatori_visti(sonda), attesi);
    EXPECT_TRUE(mappa_senza_fantasmi(sonda, mappa_corrente(a.server, 2), vivi));

    for (GiocatoreDiProva* g : {&vince, &perde, &gioca}) g->conn.reset();
    a.verifica("dopo_la_fine");
}

INSTANTIATE_TEST_SUITE_P(RobustMatchEnd, BrokenAtTheEnd,
                         testing::Values(Caso{"WinnerResetWhileWaiting", Chi::Vincitore, Come::Reset},
                                         Caso{"WinnerClosesWhileWaiting", Chi::Vincitore, Come::Chiusura},
                                         Caso{"LoserResetWhileWaiting", Chi::Perdente, Come::Reset},
                                         Caso{"LoserClosesWhileWaiting", Chi::Perdente, Come::Chiusura},
                                         Caso{"PlayerStillInTheGameReset", Chi::AncoraInGioco, Come::Reset},
                                         Caso{"PlayerStillInTheGameCloses", Chi::AncoraInGioco, Come::Chiusura}),
                         [](const testing::TestParamInfo<Caso>& info) { return std::string(info.param.name); });
