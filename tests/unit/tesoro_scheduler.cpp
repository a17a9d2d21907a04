// The order in which the full-screen client's requests go out.
#include <gtest/gtest.h>
#include <chrono>

#include "scheduler.h"

using namespace tesoro;

TEST(TesoroScheduler, KeysFirstThenTheEndProbeThenTheLiveRefresh) {
    using namespace std::chrono_literals;
    const auto t0 = Orologio::now();
    Pianificatore p;
    // From this moment the refresh counts as due, which the last row of the table relies on.
    p.riparti(t0);
    struct Caso {
        bool abbandono, coda, sonda;
        Orologio::time_point ora;
        Richiesta attesa;
    };
    // Rank is shown by removing the winner each time: give up, queued move, end probe, then the
    // refresh.
    const Caso casi[] = {
        {true, true, true, t0, Richiesta::Abbandono},
        {false, true, true, t0, Richiesta::Mossa},
        {false, false, true, t0, Richiesta::Sonda},
        {false, false, false, t0, Richiesta::InfoUtenti},
    };
    for (const Caso& c : casi) EXPECT_EQ(scegliRichiesta(p, c.abbandono, c.coda, c.sonda, c.ora), c.attesa);

    // After the players list, the clock; then nothing until a second has passed.
    p.inviata(Richiesta::InfoUtenti, t0);
    // Time has not moved, yet the answer changes from the list to the clock: inviata is what
    // advances the cycle.
    EXPECT_EQ(scegliRichiesta(p, false, false, false, t0), Richiesta::Tempo);
    p.inviata(Richiesta::Tempo, t0 + 10ms);
    EXPECT_EQ(scegliRichiesta(p, false, false, false, t0 + 500ms), Richiesta::Nessuna);
    // The deadline is one interval after the list went out; sending the clock 10ms later did not
    // push it back.
    EXPECT_EQ(p.prossimaScadenza(), t0 + INTERVALLO_AGGIORNAMENTO);
    EXPECT_EQ(scegliRichiesta(p, false, false, false, t0 + 1005ms), Richiesta::InfoUtenti);
    EXPECT_EQ(scegliRichiesta(p, false, true, false, t0 + 1005ms), Richiesta::Mossa);
    // Recording the late send at 1005ms opens a new round, so the clock is next at 1020ms.
    p.inviata(Richiesta::InfoUtenti, t0 + 1005ms);
    EXPECT_EQ(scegliRichiesta(p, false, false, false, t0 + 1020ms), Richiesta::Tempo);
}
