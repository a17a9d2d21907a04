// The map generator's invariants over many maps, and the map dump.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "casuale.h"
#include "map_generator.h"
#include "world.h"

namespace {

class GeneratoreMappa : public ::testing::Test {
 protected:
    void TearDown() override {
        deallocaIndizi(TopIndizio);
        TopIndizio = nullptr;
        dealloca_indizio_preso(TopIndizio_preso);
        TopIndizio_preso = nullptr;
    }
};

std::pair<int, int> posizione_di(char codice) {
    for (int r = 0; r < 20; ++r) {
        for (int c = 0; c < 20; ++c) {
            if (mappa[r][c] == codice) return {r, c};
        }
    }
    return {-1, -1};
}

TEST_F(GeneratoreMappa, EveryMapKeepsItsInvariants) {
    for (unsigned seme = 1; seme <= 2000; ++seme) {
        semina_fissa(seme);
        TopIndizio_preso = aggiungi_indizio_preso(TopIndizio_preso, "vecchio", '0');
        nonvittoria = 1;
        genera_mappa();
        ASSERT_EQ(nonvittoria, 0);
        ASSERT_EQ(TopIndizio_preso, nullptr);
        std::map<char, int> conta;
        for (int r = 0; r < 20; ++r) {
            for (int c = 0; c < 20; ++c) {
                char x = mappa[r][c];
                ++conta[x];
                if (r == 19 || c == 19) {
                    ASSERT_EQ(x, ' ') << "seed " << seme;
                }
            }
        }
        ASSERT_EQ(conta['@'], 1);
        for (char d = '0'; d <= '3'; ++d) ASSERT_EQ(conta[d], 1) << d;
        ASSERT_GE(conta['#'], 1);
        ASSERT_LE(conta['#'], 8);
        ASSERT_EQ(conta[' '] + conta['#'] + 5, 400);

        // The chain: each clue names the next one, the last names the treasure.
        std::string ordine;
        for (indizio* i = TopIndizio; i != nullptr; i = i->next) {
            ordine += i->numero;
            ASSERT_EQ(mappa[i->x][i->y], i->numero);
            auto [r, c] = posizione_di(i->numero == '3' ? '@' : static_cast<char>(i->numero + 1));
            char atteso[128];
            if (i->numero == '3') snprintf(atteso, sizeof atteso, "Il Tesoro si trova in coordinate  %d %d\n", r, c);
            else snprintf(atteso, sizeof atteso, "Il prossimo Indizio si trova in coordinate %d %d\n", r, c);
            ASSERT_STREQ(i->messaggio, atteso);
        }
        ASSERT_EQ(ordine, "0123");
        deallocaIndizi(TopIndizio);
        TopIndizio = nullptr;
    }
}

// A match that ran out of time leaves the clock at its end; the next map
// must not inherit it, or a move made before the new clock thread first takes
// the lock would end the new match at once.
TEST_F(GeneratoreMappa, NewMapStartsWithTheClockAtZero) {
    tempoGioco = 120;
    nonvittoria = 1;
    genera_mappa();
    EXPECT_EQ(tempoGioco, 0);
    EXPECT_EQ(nonvittoria, 0);
}

TEST_F(GeneratoreMappa, DumpHasTwentyRowsBetweenDashLines) {
    char m[20][20];
    std::memset(m, ' ', sizeof m);
    m[0][2] = '#';
    m[19][19] = 'O';
    char nome[] = "/tmp/dump-XXXXXX";
    int fd = mkstemp(nome);
    ASSERT_GE(fd, 0);
    stampaMappa(fd, m);
    std::string testo(1024, '\0');
    ASSERT_EQ(pread(fd, testo.data(), testo.size(), 0), 2 * 22 + 20 * 23);
    close(fd);
    unlink(nome);
    std::istringstream righe(testo);
    std::string riga;
    std::getline(righe, riga);
    EXPECT_EQ(riga, std::string(21, '-'));
    std::getline(righe, riga);
    EXPECT_EQ(riga, "|  #                 |");
    for (int r = 1; r < 19; ++r) std::getline(righe, riga);
    std::getline(righe, riga);
    EXPECT_EQ(riga, "|                   O|");
    std::getline(righe, riga);
    EXPECT_EQ(riga, std::string(21, '-'));
}

// Each write on a sequenced-packet socket arrives as one packet, so the
// first packet shows what one write carried: the whole dump, not one row
// that another thread's log line could follow.
TEST_F(GeneratoreMappa, DumpIsOneWrite) {
    char m[20][20];
    std::memset(m, ' ', sizeof m);
    m[7][3] = '@';
    int coppia[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, coppia), 0);
    stampaMappa(coppia[0], m);
    char pacchetto[2048];
    ssize_t n = recv(coppia[1], pacchetto, sizeof pacchetto, MSG_DONTWAIT);
    close(coppia[0]);
    close(coppia[1]);
    ASSERT_EQ(n, static_cast<ssize_t>(LUNG_DUMP_MAPPA));
    std::string testo(pacchetto, static_cast<std::size_t>(n));
    EXPECT_EQ(testo.substr(0, 22), std::string(21, '-') + "\n");
    EXPECT_EQ(testo.substr(22 + 7 * 23, 23), "|   @                |\n");
    EXPECT_EQ(testo.substr(testo.size() - 22), std::string(21, '-') + "\n");
}

}  // namespace
