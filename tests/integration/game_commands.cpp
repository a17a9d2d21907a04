// The game phase of one or two players on a real map: spawn, moves and what
// each kind of cell answers, users-info and time replies, leaving the game.
#include <filesystem>
#include <fstream>

#include "match_helpers.h"

using namespace testsupport;

// Twelve players log in to one server so that a shared cell would show up. Rows and columns must
// stay within 0 to 18 although the map is 20 by 20, so index 19 exists but is not a place to
// appear on.
TEST(Spawn, OnFreeCellsOfTheMapNeverOnRowOrColumnNineteen) {
    ServerProcess server;
    constexpr int kPlayers = 12;
    std::vector<GiocatoreDiProva> players(kPlayers);
    std::set<std::pair<int, int>> cells;
    for (int i = 0; i < kPlayers; ++i)
        ASSERT_TRUE(entra(server.port(), players[static_cast<std::size_t>(i)], "p" + std::to_string(i)));
    // Read after all the logins, yet every occupied cell is still expected to be ' ': the dump
    // shows the ground, not the players standing on it.
    const MapDump map = mappa_corrente(server);
    ASSERT_TRUE(map.ok) << server.log();
    for (const auto& p : players) {
        EXPECT_GE(p.r, 0);
        EXPECT_LE(p.r, 18);
        EXPECT_GE(p.c, 0);
        EXPECT_LE(p.c, 18);
        EXPECT_EQ(map.cells[p.r][p.c], ' ') << "spawned on [" << p.r << "][" << p.c << "]";
        cells.insert({p.r, p.c});
    }
    // A set drops duplicates, so its size reaches twelve only if no two players got the same cell.
    EXPECT_EQ(cells.size(), static_cast<std::size_t>(kPlayers));
}

TEST(Spawn, OnAFullMapWaitsAsleepUntilACellIsFree) {
    // Clear-password accounts log in without any hashing, so filling the map is quick.
    const std::string dir = make_temp_dir();
    {
        std::ofstream accounts(dir + "/utenti.txt");
        // At most 19 * 19 = 361 cells can take a spawn, so 400 accounts cover a full map plus the
        // one player who has to wait.
        for (int i = 0; i < 400; ++i) accounts << "p" << i << ":pw\n";
    }
    // Declared before the server, hence destroyed after it: the directory is removed only once the
    // server that uses it is gone, also when an ASSERT returns early.
    struct Cleanup {
        std::string dir;
        ~Cleanup() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } cleanup{dir};
    ServerProcess server(dir);
    auto log_in = [&](GiocatoreDiProva& g, int i) {
        g.conn = std::make_unique<ProtocolClient>(server.port());
        g.nick = "p" + std::to_string(i);
        g.pwd = "pw";
        return accedi(g);
    };
    std::vector<GiocatoreDiProva> players(1);
    ASSERT_TRUE(log_in(players[0], 0));
    const MapDump map = mappa_corrente(server);
    ASSERT_TRUE(map.ok);
    int free_cells = 0;
    // Only rows and columns 0 to 18 count, the range a spawn may use. The cell under player 0
    // reads ' ' too and is counted, so the total includes that player: with 300 free cells, p1 to
    // p299 join p0 and p300 is the one left waiting.
    for (int r = 0; r < 19; ++r)
        for (int c = 0; c < 19; ++c) free_cells += map.cells[r][c] == ' ';
    players.resize(static_cast<std::size_t>(free_cells));
    for (int i = 1; i < free_cells; ++i) ASSERT_TRUE(log_in(players[static_cast<std::size_t>(i)], i)) << i;

    // Every spawnable cell is taken: the next login is accepted and its spawn waits.
    GiocatoreDiProva last;
    last.conn = std::make_unique<ProtocolClient>(server.port());
    last.nick = "p" + std::to_string(free_cells);
    last.pwd = "pw";
    // Plain login instead of accedi, because here the 'y' must arrive on its own, with no position
    // after it yet.
    ASSERT_EQ(last->login(last.nick, last.pwd), 'y');
    EXPECT_TRUE(last->silent_for(500ms));
    // Silence alone would also fit a server that searches for a cell in a busy loop; the processor
    // use tells the two apart.
    EXPECT_LT(cpu_during(server.pid(), 1500ms), 0.3) << "the spawn must sleep while no cell is free";

    // A player leaves: the waiting one is spawned on the cell that became free.
    GiocatoreDiProva& leaving = players[static_cast<std::size_t>(free_cells / 2)];
    ASSERT_TRUE(leaving->leave(leaving.r, leaving.c));
    auto pos = last->read_pos();
    ASSERT_TRUE(pos.ok);
    EXPECT_EQ(pos.code, 'O');
    // Just one cell was given up, so the spawn has no choice and its position can be checked
    // exactly.
    EXPECT_EQ(pos.r, leaving.r);
    EXPECT_EQ(pos.c, leaving.c);
}

TEST(UsersInfo, ListsPlayersNewestFirstWithLastAnsweredPositionAndScore) {
    ServerProcess server;
    GiocatoreDiProva a, b;
    ASSERT_TRUE(entra(server.port(), a, "anna"));
    EXPECT_EQ(a->users_info(), users_info_line("anna", a.r, a.c, '0'));
    ASSERT_TRUE(entra(server.port(), b, "bruno"));
    // The asking player is not the one whose state has just changed, here and in the last check,
    // so the list goes through lista_diventa instead of a plain comparison.
    EXPECT_TRUE(lista_diventa(a, users_info_line("bruno", b.r, b.c, '0') + users_info_line("anna", a.r, a.c, '0')));

    const MapDump map = mappa_corrente(server);
    ASSERT_TRUE(map.ok);
    ASSERT_TRUE(prendi_indizio(a, map, 0));
    // Taking the clue moved anna, so her line must show the new cell as well as the score.
    EXPECT_TRUE(lista_diventa(b, users_info_line("bruno", b.r, b.c, '0') + users_info_line("anna", a.r, a.c, '1')));
}

TEST(Time, CountsTheSecondsOfTheMatch) {
    ServerProcess server;
    GiocatoreDiProva g;
    ASSERT_TRUE(entra(server.port(), g, "orologio"));
    const int32_t first = g->time_reply();
    EXPECT_GE(first, 0);
    EXPECT_LE(first, 3);
    std::this_thread::sleep_for(2200ms);
    const int32_t later = g->time_reply();
    // The reply is in whole seconds, so a pause of 2.2 can show as 2 or 3: read at 0.1 and 2.3 it
    // goes from 0 to 2, read at 0.9 and 3.1 it goes from 0 to 3.
    EXPECT_GE(later - first, 2);
    EXPECT_LE(later - first, 3);
    EXPECT_TRUE(server.wait_for_out("1\n2\n", 2s)) << server.out();
}

TEST(Moves, OffTheEdgeTheAnswerIsTheSamePositionWithABlank) {
    ServerProcess server;
    GiocatoreDiProva g;
    ASSERT_TRUE(entra(server.port(), g, "bordo"));
    const MapDump map = mappa_corrente(server);
    ASSERT_TRUE(map.ok);
    // Targets just outside each edge, at a cell of the border that can be walked on.
    auto border_target = [&](char key) -> std::pair<int, int> {
        for (int i = 0; i < 20; ++i) {
            // For 'w' and 's' the row is fixed on the edge and i runs along the columns; for 'a'
            // and 'd' it is the reverse. A free [4][19] with 'd' gives the target [4][20].
            int r = key == 'w' ? 0 : key == 's' ? 19 : i;
            int c = key == 'a' ? 0 : key == 'd' ? 19 : i;
            if (map.cells[r][c] == ' ') return bersaglio(key, r, c);
        }
        // Real targets lie at most one step outside, between -1 and 20, so -100 cannot be mistaken
        // for one.
        return {-100, -100};
    };
    for (char key : kTasti) {
        auto [tr, tc] = border_target(key);
        ASSERT_NE(tr, -100);
        std::string raw;
        // The walk ends on the cell next to the target and g keeps that position; the answer to
        // the last step is left in raw for the test to judge.
        ASSERT_TRUE(cammina_e_urta(g, map, tr, tc, &raw)) << key;
        auto a = decode_answer(raw);
        EXPECT_EQ(a.kind, Answer::Position) << key;
        EXPECT_EQ(a.r, g.r) << key;
        EXPECT_EQ(a.c, g.c) << key;
        EXPECT_EQ(a.code, ' ') << key;
        // Again: the same answer, whatever the previous one was.
        EXPECT_EQ(g->move(key, g.r, g.c), raw) << key;
    }
}

TEST(Moves, ObstacleAnswersTheCurrentPositionWithHash) {
    ServerProcess server;
    GiocatoreDiProva g;
    ASSERT_TRUE(entra(server.port(), g, "muro"));
    const MapDump map = mappa_corrente(server);
    ASSERT_TRUE(map.ok);
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 20; ++c) {
            // Walls that cannot be reached from the player's cell are passed over. The player does
            // not move during the search, and the first reachable wall ends the test.
            if (map.cells[r][c] != '#' || !percorso(map, g.r, g.c, r, c, 0, {})) continue;
            std::string raw;
            ASSERT_TRUE(cammina_e_urta(g, map, r, c, &raw));
            auto a = decode_answer(raw);
            EXPECT_EQ(a.kind, Answer::Position);
            EXPECT_EQ(a.r, g.r);
            EXPECT_EQ(a.c, g.c);
            EXPECT_EQ(a.code, '#');
            return;
        }
    GTEST_SKIP() << "no reachable obstacle on this map";
}

TEST(Moves, ClueZeroIsReadByEveryoneAndScoresOnce) {
    ServerProcess server;
    GiocatoreDiProva g;
    ASSERT_TRUE(entra(server.port(), g, "lettore"));
    const MapDump map = mappa_corrente(server);
    ASSERT_TRUE(map.ok);
    ASSERT_TRUE(prendi_indizio(g, map, 0));
    EXPECT_EQ(g->users_info(), users_info_line("lettore", g.r, g.c, '1'));
    ASSERT_TRUE(prendi_indizio(g, map, 0));  // the same reply and text again
    EXPECT_EQ(g->users_info(), users_info_line("lettore", g.r, g.c, '1')) << "a clue scores only once";
}

TEST(Moves, LockedCluesAreWalkedOverAndKeepTheirDigit) {
    ServerProcess server;
    GiocatoreDiProva g;
    ASSERT_TRUE(entra(server.port(), g, "esploratore"));
    const MapDump map = mappa_corrente(server);
    ASSERT_TRUE(map.ok);
    // With no clue read yet, none of these three is the next in the chain, which starts at 0, so
    // each must stay locked whatever the order.
    for (int k : {2, 1, 3}) {
        // Step onto clue k from a neighbouring cell: a plain move onto it, no score.
        std::string raw;
        ASSERT_TRUE(cammina_e_urta(g, map, map.indizio_r[k], map.indizio_c[k], &raw)) << k;
        auto a = decode_answer(raw);
        ASSERT_EQ(a.kind, Answer::Position);
        EXPECT_EQ(a.code, ' ') << k;
        EXPECT_EQ(a.r, map.indizio_r[k]) << k;
        EXPECT_EQ(a.c, map.indizio_c[k]) << k;
        // The step succeeded, but the helper does not apply it to g, so the new position is stored
        // by hand before the next walk starts from it.
        g.r = a.r;
        g.c = a.c;
        EXPECT_EQ(g->users_info(), users_info_line("esploratore", g.r, g.c, '0'));
    }
    // Walking over them left every digit in place: the chain still reads in order.
    for (int k = 0; k < 4; ++k) ASSERT_TRUE(prendi_indizio(g, map, k)) << k;
    // One point for each clue from 0 to 3; the earlier steps onto locked ones added nothing.
    EXPECT_EQ(g->users_info(), users_info_line("esploratore", g.r, g.c, '4'));
}

TEST(Moves, LockedTreasureIsWalkedOver) {
    ServerProcess server;
    GiocatoreDiProva g;
    ASSERT_TRUE(entra(server.port(), g, "curioso"));
    const MapDump map = mappa_corrente(server);
    ASSERT_TRUE(map.ok);
    std::string raw;
    ASSERT_TRUE(cammina_e_urta(g, map, map.tesoro_r, map.tesoro_c, &raw));
    auto a = decode_answer(raw);
    ASSERT_EQ(a.kind, Answer::Position);
    EXPECT_EQ(a.code, ' ');
    EXPECT_EQ(a.r, map.tesoro_r);
    EXPECT_EQ(a.c, map.tesoro_c);
    // The answer is the same as for plain floor, so the log is what shows that the match was not
    // won.
    EXPECT_EQ(count_of(server.log(), "ha vinto la partita"), 0);
}

TEST(Moves, AnotherPlayerBlocksUntilLeavingFreesTheCell) {
    ServerProcess server;
    GiocatoreDiProva fermo, mobile;
    ASSERT_TRUE(entra(server.port(), fermo, "fermo"));
    ASSERT_TRUE(entra(server.port(), mobile, "mobile"));
    const MapDump map = mappa_corrente(server);
    ASSERT_TRUE(map.ok);
    std::string raw;
    // The map does not show players, so the target comes from the position fermo was given at
    // login.
    ASSERT_TRUE(cammina_e_urta(mobile, map, fermo.r, fermo.c, &raw));
    auto a = decode_answer(raw);
    ASSERT_EQ(a.kind, Answer::Position);
    EXPECT_EQ(a.code, 'O');
    EXPECT_EQ(a.r, mobile.r);
    EXPECT_EQ(a.c, mobile.c);

    // The leave command: no answer, its log line, the player gone from the list and the map.
    ASSERT_TRUE(fermo->leave(fermo.r, fermo.c));
    EXPECT_TRUE(fermo->silent_for(300ms));
    // The two players use separate connections, whose commands have no order between them, so
    // mobile asks and moves only once the leave is in the log.
    EXPECT_TRUE(wait_for_line(server, "Utente fermo Disconnesso in Data " + kData, 5s)) << server.log();
    EXPECT_EQ(mobile->users_info(), users_info_line("mobile", mobile.r, mobile.c, '0'));
    for (char key : kTasti) {
        // mobile stopped right beside fermo's cell, so one of the four keys leads there; the
        // others are skipped.
        if (bersaglio(key, mobile.r, mobile.c) != std::pair{fermo.r, fermo.c}) continue;
        auto moved = decode_answer(mobile->move(key, mobile.r, mobile.c));
        EXPECT_EQ(moved.code, ' ');
        EXPECT_EQ(moved.r, fermo.r);
        EXPECT_EQ(moved.c, fermo.c);
    }
}

TEST(Leave, TheConnectionIsBackAtTheFrontDesk) {
    ServerProcess server;
    GiocatoreDiProva g;
    ASSERT_TRUE(entra(server.port(), g, "ritorno"));
    ASSERT_TRUE(g->leave(g.r, g.c));
    EXPECT_EQ(g->registra("nuovo", "pw"), 'y');
    // Logs in again as "ritorno", not as the account just registered, and on the same connection.
    ASSERT_TRUE(accedi(g));
    EXPECT_EQ(g->users_info(), users_info_line("ritorno", g.r, g.c, '0'));
    ASSERT_TRUE(g->leave(g.r, g.c));
    ASSERT_TRUE(g->send_raw("c"));
    EXPECT_TRUE(g->wait_closed());
    // After the leave the server must treat the connection as not logged in, so closing it gives
    // this line and no third "Utente ritorno" line.
    EXPECT_TRUE(wait_for_line(server, "Utente non loggato disconnesso in Data " + kData, 5s));
    EXPECT_EQ(lines_matching(server.log(), "Utente ritorno Disconnesso in Data " + kData), 2);
}
