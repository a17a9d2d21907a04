// Move resolution on a hand-made map.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "moves.h"
#include "partita.h"
#include "world.h"

namespace {

// A map of free cells with the pieces each case needs, a player list and a
// clue list, and the log going to a scratch file.
class Mosse : public ::testing::Test {
 protected:
    // The globals carry over from test to test, so the clock and the match state are reset here. A
    // clock left at 120 would turn the first move of the next test into a time-out. The four clues
    // exist only in the list: no digit is on the map until a test writes one.
    void SetUp() override {
        std::memset(mappa, ' ', sizeof mappa);
        char nome[] = "/tmp/log-mosse-XXXXXX";
        fdlog = mkstemp(nome);
        // The open descriptor keeps the nameless file alive until TearDown closes it, so nothing
        // is left in /tmp.
        unlink(nome);
        tempoGioco = 0;
        nonvittoria = 0;
        apri_nuova_partita();
        for (int k = 0; k < 4; ++k) {
            std::string testo = "testo " + std::to_string(k) + "\n";
            TopIndizio = aggiungi_indizio(TopIndizio, testo.c_str(), 0, k, '0' + k);
        }
    }
    // The list heads go back to null because SetUp and the tests add to whatever list they find
    // there.
    void TearDown() override {
        dealloca(Ut);
        Ut = nullptr;
        deallocaIndizi(TopIndizio);
        TopIndizio = nullptr;
        dealloca_indizio_preso(TopIndizio_preso);
        TopIndizio_preso = nullptr;
        close(fdlog);
        fdlog = -1;
    }
    // Gives a state whose last answer was (r, c) and draws the player's mark there. A test fills
    // other cells only after this call when they must survive it.
    StatoGioco in(int r, int c) {
        StatoGioco s;
        s.personaggio[0] = static_cast<char>(r);
        s.personaggio[1] = static_cast<char>(c);
        mappa[r][c] = 'O';
        return s;
    }
    // Records a clue as taken without a move. The player's score stays as it was.
    void prende(const char* nick, char numero) {
        TopIndizio_preso = aggiungi_indizio_preso(TopIndizio_preso, nick, numero);
    }
    // pread starts at byte 0 without moving the file offset, so later log lines still go to the
    // end. A failed read counts as an empty log.
    std::string log() {
        char buf[4096] = {};
        ssize_t n = pread(fdlog, buf, sizeof buf - 1, 0);
        return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
    }
    // The length is given because row 0 or column 0 is a zero byte, which would end a C string
    // early.
    static std::string risposta(const StatoGioco& s) { return std::string(s.personaggio, 3); }
    static std::string pos(int r, int c, char codice) {
        return std::string{static_cast<char>(r), static_cast<char>(c), codice};
    }
};

// A move that cannot be made: off an edge, into an obstacle, into a player.
struct CasoFermo {
    int r, c;
    char tasto;
    // With -1 the target lies off the map, so nothing is filled and contenuto goes unused.
    int br, bc;  // target cell to fill, or -1
    char contenuto;
    char codice;
};

std::ostream& operator<<(std::ostream& os, const CasoFermo& k) { return os << k.tasto << " at " << k.r << "," << k.c; }

// Mosse already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class MosseFerme : public Mosse, public ::testing::WithParamInterface<CasoFermo> {};

TEST_P(MosseFerme, EdgesObstaclesAndPlayersLeaveTheMapUnchanged) {
    const CasoFermo& k = GetParam();
    StatoGioco s = in(k.r, k.c);
    if (k.br >= 0) mappa[k.br][k.bc] = k.contenuto;
    char prima[20][20];
    std::memcpy(prima, mappa, sizeof mappa);
    decidi_mossa(s, "p", k.tasto);
    EXPECT_EQ(risposta(s), pos(k.r, k.c, k.codice)) << k.tasto << " at " << k.r << "," << k.c;
    EXPECT_EQ(std::memcmp(prima, mappa, sizeof mappa), 0);
    // The game loop goes on after a refused move. A win or a time-out leaves 0 here.
    EXPECT_EQ(s.flag, 1);
}

// An edge answers with a blank, the same code as a plain move, so only the unchanged coordinates
// tell them apart. An obstacle or a player answers with its own mark: 'w' from (5,5) aims at
// (4,5), finds '#' and returns '#'.
INSTANTIATE_TEST_SUITE_P(Casi, MosseFerme,
                         ::testing::Values(CasoFermo{0, 5, 'w', -1, -1, 0, ' '}, CasoFermo{19, 5, 's', -1, -1, 0, ' '},
                                           CasoFermo{5, 0, 'a', -1, -1, 0, ' '}, CasoFermo{5, 19, 'd', -1, -1, 0, ' '},
                                           CasoFermo{5, 5, 'w', 4, 5, '#', '#'}, CasoFermo{5, 5, 'd', 5, 6, 'O', 'O'}));

TEST_F(Mosse, PlainMoveCarriesTheMarkAlong) {
    StatoGioco s = in(5, 5);
    decidi_mossa(s, "p", 'a');
    EXPECT_EQ(risposta(s), pos(5, 4, ' '));
    EXPECT_EQ(mappa[5][5], ' ');
    EXPECT_EQ(mappa[5][4], 'O');
}

TEST_F(Mosse, TheMoveStartsFromTheLastAnswerNotFromTheCommand) {
    StatoGioco s = in(5, 5);
    s.nuova_posizione[1] = 12;  // a forged position on the wire changes nothing
    s.nuova_posizione[2] = 12;
    // A 'd' from the forged (12,12) would aim at this cell, so a move that believed it would meet
    // a player here instead of reaching (5,6).
    mappa[12][13] = 'O';
    decidi_mossa(s, "p", 'd');
    EXPECT_EQ(risposta(s), pos(5, 6, ' '));
    EXPECT_EQ(mappa[12][13], 'O');
}

// A clue is read from the neighbouring cell: the answer is '+' with the old position, and the
// digit stays on the map.
TEST_F(Mosse, ClueZeroIsReadableAndScoresOnce) {
    aggiungi_utente(&Ut, "p", 1);
    StatoGioco s = in(1, 0);
    mappa[0][0] = '0';
    decidi_mossa(s, "p", 'w');
    EXPECT_EQ(risposta(s), pos(1, 0, '+'));
    EXPECT_EQ(s.Ric_messaggio, 1);
    EXPECT_STREQ(s.messaggio, "testo 0\n");
    EXPECT_EQ(Ut->punteggio[0], '1');
    EXPECT_EQ(giaPreso(TopIndizio_preso, "p", '0'), 1);
    // Cleared so that the check below proves the second reading sets it again.
    s.Ric_messaggio = 0;
    decidi_mossa(s, "p", 'w');
    EXPECT_EQ(risposta(s), pos(1, 0, '+'));
    EXPECT_EQ(s.Ric_messaggio, 1);
    EXPECT_EQ(Ut->punteggio[0], '1');
    EXPECT_EQ(TopIndizio_preso->next, nullptr);
    EXPECT_EQ(mappa[0][0], '0');
}

TEST_F(Mosse, LockedClueIsWalkedOverAndKeepsItsDigit) {
    aggiungi_utente(&Ut, "p", 1);
    prende("p", '0');
    StatoGioco s = in(5, 5);
    mappa[5][6] = '2';  // needs clue 1, which p lacks
    decidi_mossa(s, "p", 'd');
    EXPECT_EQ(risposta(s), pos(5, 6, ' '));
    EXPECT_EQ(mappa[5][5], ' ');
    EXPECT_EQ(mappa[5][6], '2');
    // Leaving the clue's cell must not blank it as leaving a free cell does, or the clue would be
    // lost to everyone.
    decidi_mossa(s, "p", 'd');
    EXPECT_EQ(risposta(s), pos(5, 7, ' '));
    EXPECT_EQ(mappa[5][6], '2');
    EXPECT_EQ(mappa[5][7], 'O');
    EXPECT_EQ(Ut->punteggio[0], '0');
}

// The same game loop moves at the same locked clue while the taken-clue
// list changes under it: a clue taken (by this player at another cell, or
// another player), then the list emptied for a new map. Each move sees the
// list as it is now, not as an earlier move found it.
TEST_F(Mosse, EveryMoveSeesTheTakenCluesAsTheyAreNow) {
    aggiungi_utente(&Ut, "p", 1);
    StatoGioco s = in(5, 5);
    mappa[5][6] = '1';
    // Tries the clue once and returns that first answer. If the player walked onto the cell, a
    // step back restores (5,5). After a '+' the player never left, so each call starts from the
    // same place.
    auto avanti_e_indietro = [&] {
        decidi_mossa(s, "p", 'd');
        std::string r = risposta(s);
        if (r == pos(5, 6, ' ')) decidi_mossa(s, "p", 'a');
        return r;
    };
    EXPECT_EQ(avanti_e_indietro(), pos(5, 6, ' ')) << "locked: p lacks clue 0";
    prende("altro", '0');
    EXPECT_EQ(avanti_e_indietro(), pos(5, 6, ' ')) << "another player's clue 0 unlocks nothing";
    prende("p", '0');
    EXPECT_EQ(avanti_e_indietro(), pos(5, 5, '+')) << "p has taken clue 0 meanwhile";
    EXPECT_EQ(avanti_e_indietro(), pos(5, 5, '+')) << "clue 1, read again, changes nothing";
    dealloca_indizio_preso(TopIndizio_preso);
    // Without this, the next taken clue and TearDown would both use the freed list.
    TopIndizio_preso = nullptr;
    EXPECT_EQ(avanti_e_indietro(), pos(5, 6, ' ')) << "a new map's list holds no clue of p";
    mappa[5][4] = '0';
    decidi_mossa(s, "p", 'a');  // p takes clue 0 again, at (5,4)
    EXPECT_EQ(risposta(s), pos(5, 5, '+'));
    EXPECT_EQ(avanti_e_indietro(), pos(5, 5, '+'));
}

TEST_F(Mosse, AnotherPlayersCluesDoNotUnlock) {
    aggiungi_utente(&Ut, "p", 1);
    prende("altro", '0');
    StatoGioco s = in(5, 5);
    mappa[5][6] = '1';
    decidi_mossa(s, "p", 'd');
    EXPECT_EQ(risposta(s), pos(5, 6, ' '));
}

TEST_F(Mosse, TreasureWinsOnlyWithClueThree) {
    aggiungi_utente(&Ut, "p", 1);
    StatoGioco s = in(5, 5);
    mappa[5][6] = '@';
    decidi_mossa(s, "p", 'd');
    EXPECT_EQ(risposta(s), pos(5, 6, ' '));
    EXPECT_EQ(mappa[5][6], '@');
    EXPECT_EQ(s.vittoria, 0);

    // Clue 3 alone is enough here: p holds none of the others.
    prende("p", '3');
    decidi_mossa(s, "p", 'a');  // back onto (5,5)
    decidi_mossa(s, "p", 'd');
    EXPECT_EQ(s.vittoria, 1);
    EXPECT_EQ(s.flag, 0);
    EXPECT_EQ(nonvittoria, 1);
    EXPECT_EQ(mappa[5][6], '@');
    EXPECT_STREQ(utentevincente, "p");
    // The whole log is compared, so the earlier walk over the treasure must have written nothing.
    EXPECT_EQ(log(), "L'utente p ha vinto la partita!\n");
}

TEST_F(Mosse, AMatchHasOneWinner) {
    aggiungi_utente(&Ut, "q", 2);
    prende("q", '3');
    nonvittoria = 1;  // somebody else has already won
    // Marks the hand-over to the next match as taken. Then even clue 3 and a step to the treasure
    // give q neither a win nor a log line.
    partita_vinta();
    StatoGioco s = in(5, 5);
    mappa[5][6] = '@';
    decidi_mossa(s, "q", 'd');
    EXPECT_EQ(s.vittoria, 0);
    EXPECT_EQ(log(), "");
}

// The clock has run out: two players with these scores, one of them moves.
struct CasoTempo {
    // Scores are digit characters, as punteggio holds them.
    char punti_vecchio, punti_nuovo;
    const char* chi_muove;
    int vince;
};

std::ostream& operator<<(std::ostream& os, const CasoTempo& k) {
    return os << k.chi_muove << " " << k.punti_vecchio << k.punti_nuovo;
}

class MosseATempoScaduto : public Mosse, public ::testing::WithParamInterface<CasoTempo> {};

TEST_P(MosseATempoScaduto, TimeOutGoesToTheTopScorerBeforeAnythingElse) {
    const CasoTempo& k = GetParam();
    aggiungi_utente(&Ut, "vecchio", 1);
    // Ut points at the newest player, so each score is set before the next player is added.
    Ut->punteggio[0] = k.punti_vecchio;
    aggiungi_utente(&Ut, "nuovo", 2);
    Ut->punteggio[0] = k.punti_nuovo;
    tempoGioco = 120;
    StatoGioco s = in(5, 5);
    mappa[5][6] = '@';
    char prima[20][20];
    std::memcpy(prima, mappa, sizeof mappa);
    decidi_mossa(s, k.chi_muove, 'd');
    EXPECT_EQ(s.vittoria, k.vince) << k.chi_muove << " " << k.punti_vecchio << k.punti_nuovo;
    EXPECT_EQ(s.flag, 0);
    EXPECT_EQ(nonvittoria, 1);
    // The step to (5,6) was free to make, so an unchanged map shows that the clock is checked
    // before the move.
    EXPECT_EQ(std::memcmp(prima, mappa, sizeof mappa), 0);
    // The winner's line, with its clues, and no line when the mover is not the top scorer.
    const std::string l = log();
    if (k.vince == 1) {
        const char punti = std::string(k.chi_muove) == "nuovo" ? k.punti_nuovo : k.punti_vecchio;
        // rfind limited to position 0 is a starts-with test.
        EXPECT_EQ(l.rfind("Tempo scaduto in data : ", 0), 0u) << l;
        const std::string fine = std::string(", l'utente ") + k.chi_muove + " ha vinto la partita con " + punti +
                                 " indizi!\n";
        // The size check comes first, because the subtraction would wrap around on a shorter line.
        EXPECT_TRUE(l.size() > fine.size() && l.compare(l.size() - fine.size(), fine.size(), fine) == 0) << l;
        EXPECT_EQ(std::count(l.begin(), l.end(), '\n'), 1);
    } else {
        EXPECT_EQ(l, "");
    }
}

// A tie goes to the player who joined last: with '0' and '0', "nuovo" wins and "vecchio" does not.
INSTANTIATE_TEST_SUITE_P(Casi, MosseATempoScaduto,
                         ::testing::Values(CasoTempo{'1', '2', "nuovo", 1}, CasoTempo{'1', '2', "vecchio", 0},
                                           CasoTempo{'2', '1', "vecchio", 1}, CasoTempo{'0', '0', "nuovo", 1},
                                           CasoTempo{'0', '0', "vecchio", 0}, CasoTempo{'3', '3', "nuovo", 1}));

// The loser's move already sets nonvittoria to 1, yet the leader, with '1' against '0', must still
// win afterwards. What bars a later winner is the hand-over being taken, not nonvittoria.
TEST_F(Mosse, TimeOutStillCrownsTheTopScorerAfterTheOthersWereToldItIsOver) {
    aggiungi_utente(&Ut, "capolista", 1);
    Ut->punteggio[0] = '1';
    aggiungi_utente(&Ut, "altro", 2);
    tempoGioco = 120;
    StatoGioco altro = in(5, 5);
    decidi_mossa(altro, "altro", 'd');
    EXPECT_EQ(altro.vittoria, 0);
    EXPECT_EQ(nonvittoria, 1);
    StatoGioco capolista = in(8, 8);
    decidi_mossa(capolista, "capolista", 'd');
    EXPECT_EQ(capolista.vittoria, 1);
    EXPECT_TRUE(passaggio_gia_preso());
}

TEST_F(Mosse, OnceTheNextMatchIsTakenOverNobodyElseWins) {
    aggiungi_utente(&Ut, "solo", 1);
    tempoGioco = 120;
    nonvittoria = 1;
    // As the only player, "solo" would be top scorer at the time-out. The taken hand-over alone
    // denies the win, while flag still drops to 0 and ends the loop.
    partita_vinta();
    StatoGioco s = in(5, 5);
    decidi_mossa(s, "solo", 'd');
    EXPECT_EQ(s.vittoria, 0);
    EXPECT_EQ(s.flag, 0);
}

}  // namespace
