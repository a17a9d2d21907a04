// Maps cannot be computed from the clock: two servers whose first maps are
// made in the same second still make different maps.
#include <filesystem>
#include <fstream>
#include <regex>

#include "match_helpers.h"

using namespace testsupport;

namespace {

class CartellaConAccount {
 public:
    CartellaConAccount() : path(make_temp_dir()) { std::ofstream(path + "/utenti.txt") << "p:pw\n"; }
    ~CartellaConAccount() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// The timestamp of the last new-map line, to the second.
std::string istante_mappa(const std::string& log) {
    static const std::regex riga("Nuova mappa generata in data ([^\n]*)\n");
    std::string ultimo;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), riga); it != std::sregex_iterator(); ++it)
        ultimo = (*it)[1];
    return ultimo;
}

std::string celle(const MapDump& m) { return std::string(&m.cells[0][0], 400); }

}  // namespace

TEST(SemeMappa, TwoServersInTheSameSecondMakeDifferentMaps) {
    // The two first maps must fall in the same second; a pair that straddles
    // a second boundary is tried again.
    for (int tentativo = 0; tentativo < 5; ++tentativo) {
        CartellaConAccount a, b;
        ServerProcess uno(a.path), due(b.path);
        GiocatoreDiProva g1, g2;
        g1.conn = std::make_unique<ProtocolClient>(uno.port());
        g2.conn = std::make_unique<ProtocolClient>(due.port());
        g1.nick = g2.nick = "p";
        g1.pwd = g2.pwd = "pw";
        ASSERT_TRUE(g1->send_raw("bp:pw\n"));
        ASSERT_TRUE(g2->send_raw("bp:pw\n"));
        ASSERT_EQ(g1->read_exact(1), "y");
        ASSERT_EQ(g2->read_exact(1), "y");
        MapDump m1 = mappa_corrente(uno), m2 = mappa_corrente(due);
        ASSERT_TRUE(m1.ok && m2.ok);
        if (istante_mappa(uno.log()) != istante_mappa(due.log())) continue;
        EXPECT_NE(celle(m1), celle(m2)) << "the same map twice in one second";
        return;
    }
    GTEST_SKIP() << "no two first maps fell in the same second";
}
