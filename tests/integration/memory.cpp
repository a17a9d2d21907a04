// The real server's address space with many players in the game: every
// handler thread allocates (its nickname, the lines of the account file it
// reads), and an allocator that gave each of them an arena of its own would
// reserve 64 MiB per player. Such reservations count against the commit
// limit of a host with strict overcommit, and with many players they slowed
// every move.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "match_helpers.h"

using namespace testsupport;

namespace {

// The process's virtual size in KiB, from /proc; -1 when unreadable.
long dimensione_virtuale_kib(pid_t pid) {
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("\nVmSize:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 8);
}

constexpr int kGiocatori = 40;
// Two shared arenas, the players' 512 KiB stacks, the two 16 MiB hash
// regions and the libraries come to about 250 MiB; forty arenas of their
// own would be 2.5 GiB.
constexpr long kLimiteKib = 1024L * 1024L;

}  // namespace

TEST(Memoria, FortyPlayersInTheGameReserveLessThanOneGibibyte) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory makes the virtual size meaningless";
#endif
    ServerProcess server;
    std::vector<GiocatoreDiProva> giocatori(kGiocatori);
    for (int i = 0; i < kGiocatori; ++i) ASSERT_TRUE(entra(server.port(), giocatori[i], "m" + std::to_string(i)));
    // Every handler has allocated by now: each one read its account line
    // and holds its nickname, and each is in the game.
    const long kib = dimensione_virtuale_kib(server.pid());
    ASSERT_GT(kib, 0);
    EXPECT_LT(kib, kLimiteKib) << "virtual size " << kib / 1024 << " MiB with " << kGiocatori << " players";
}
