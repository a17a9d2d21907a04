// Client text that is built to hurt the event log, and account lines edited
// by hand to hurt the logins: every logged line stays short and printable,
// and a hash field of a method or cost this server does not write is refused
// at once instead of being computed.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>

#include "match_helpers.h"

using namespace testsupport;

namespace {

std::unique_ptr<ServerProcess> server_with_accounts(const std::string& contents) {
    const std::string dir = make_temp_dir();
    std::ofstream(dir + "/utenti.txt", std::ios::binary) << contents;
    return std::make_unique<ServerProcess>(dir);
}

struct DirCleaner {
    std::string dir;
    ~DirCleaner() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Bytes that must never reach the log raw: controls other than the line
// end, DEL, and any byte of 0x80 and above except those of the one "è" that
// a fixed line holds.
std::string bytes_non_ammessi(const std::string& riga) {
    std::string trovati;
    for (std::size_t i = 0; i < riga.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(riga[i]);
        if (ch == 0xC3 && i + 1 < riga.size() && static_cast<unsigned char>(riga[i + 1]) == 0xA8) {
            ++i;
            continue;
        }
        if (ch < 0x20 || ch >= 0x7F) {
            char b[8];
            snprintf(b, sizeof b, "\\x%02x", ch);
            trovati += b;
        }
    }
    return trovati;
}

std::string ripeti(const std::string& pezzo, std::size_t volte) {
    std::string s;
    for (std::size_t k = 0; k < volte; ++k) s += pezzo;
    return s;
}

}  // namespace

// Nicknames of control bytes, separators, bytes of no character and plain
// letters, as long as a request allows, through every front-desk line that
// shows a nickname and the leave line of the game: no line passes 300 bytes
// and none holds a raw byte a reader could take for a control or a line end.
TEST(HostileText, NoLoggedLineFromARequestPasses300BytesOrHoldsRawControls) {
    const std::string nick_conto = std::string(511, '\x01');  // an account written by hand
    auto server = server_with_accounts(nick_conto + ":pw\n" + nick_conto.substr(0, 500) + ":$6$rounds=999999999$s$x\n");
    DirCleaner cleaner{server->dir()};
    const std::vector<std::string> nicks = {
        std::string(1000, '\x01'),
        ripeti("\xe2\x80\xa8", 330),
        ripeti("\xc2\x85", 500),
        std::string(1000, '\xff'),
        std::string(1000, 'n'),
        ripeti("\xe2\x80\xae"
               "a",
               250),
    };
    for (const std::string& nick : nicks) {
        SCOPED_TRACE(testing::Message() << "nickname of " << nick.size() << " bytes starting " << nick.substr(0, 8));
        ProtocolClient c(server->port());
        EXPECT_EQ(c.registra(nick.substr(0, 1000), "pw"), 'n');
        ASSERT_TRUE(c.send_raw("a" + nick.substr(0, 1020) + "\n"));  // no colon
        EXPECT_EQ(c.read_exact(1), "n");
        EXPECT_EQ(c.login(nick.substr(0, 1000), "pw"), 'n');
    }
    // The hand-written account: in the game, again while in it ("g"), then
    // the leave line; and the one whose field is refused.
    ProtocolClient dentro(server->port());
    ASSERT_EQ(dentro.login(nick_conto, "pw"), 'y');
    const auto pos = dentro.read_pos();
    ASSERT_TRUE(pos.ok);
    ProtocolClient doppio(server->port());
    EXPECT_EQ(doppio.login(nick_conto, "pw"), 'g');
    EXPECT_EQ(doppio.login(nick_conto.substr(0, 500), "pw"), 'n');
    ASSERT_TRUE(dentro.leave(pos.r, pos.c));
    ASSERT_TRUE(wait_for_line(*server, "Utente .* Disconnesso in Data " + kData, 5s)) << server->log();
    ASSERT_TRUE(server->wait_for_log("Login rifiutato senza verifica", 5s));

    const std::string log = server->log();
    int righe = 0;
    std::size_t inizio = 0;
    while (inizio < log.size()) {
        std::size_t fine = log.find('\n', inizio);
        if (fine == std::string::npos) fine = log.size();
        const std::string riga = log.substr(inizio, fine - inizio);
        EXPECT_LE(riga.size() + 1, 300u) << riga;
        EXPECT_EQ(bytes_non_ammessi(riga), "") << riga;
        ++righe;
        inizio = fine + 1;
    }
    EXPECT_GT(righe, 40) << log;
    // The cut is marked, and the text kept is the start of the original.
    EXPECT_GE(count_of(log, "con " + std::string(64, 'n') + "\\... in data"), 1) << log;
    EXPECT_GE(count_of(log, "con " + ripeti("\\x01", 40) + "\\... in data"), 1) << log;
}

// Fields that would cost minutes (a huge round count) or a gigabyte (a high
// yescrypt cost) to compute: each login for them is refused at once, logged
// with the nickname, and holds no hash slot, so other players log in meanwhile.
TEST(HostileText, HashFieldOfAnotherMethodOrAHigherCostIsRefusedWithoutComputingIt) {
    const std::string caro = "$y$jFT$W5Uykx2GbTJTjPxM4Akvd0$" + std::string(43, 'A');
    auto server = server_with_accounts("lento:$6$rounds=999999999$s$x\ncaro:" + caro + "\nchiaro:$soldi$\n");
    DirCleaner cleaner{server->dir()};
    ASSERT_TRUE(registra_su_porta(server->port(), "onesto", "pw"));

    // Four logins at once, more than there are hash slots.
    std::vector<std::future<char>> attese;
    for (const char* nick : {"lento", "caro", "lento", "caro"}) {
        attese.push_back(std::async(std::launch::async, [&, nick] {
            ProtocolClient c(server->port());
            return c.login(nick, "x");
        }));
    }
    for (auto& a : attese) {
        ASSERT_EQ(a.wait_for(10s), std::future_status::ready) << "a refused field was computed";
        EXPECT_EQ(a.get(), 'n');
    }
    ProtocolClient c(server->port());
    EXPECT_EQ(c.login("onesto", "pw"), 'y');
    EXPECT_TRUE(c.read_pos().ok);
    // A clear password that begins with "$" still works.
    ProtocolClient d(server->port());
    EXPECT_EQ(d.login("chiaro", "$soldi$"), 'y');

    const std::string riga =
        "Login rifiutato senza verifica, password in utenti\\.txt di metodo o costo non ammesso in data : " + kData +
        " con ";
    EXPECT_TRUE(wait_for_line(*server, riga + "lento", 5s, 2)) << server->log();
    EXPECT_TRUE(wait_for_line(*server, riga + "caro", 5s, 2)) << server->log();
    // They are failed logins as well.
    EXPECT_EQ(
        lines_matching(server->log(), "Login fallito da 127\\.0\\.0\\.1 in data : " + kData + " con (lento|caro)"), 4);
}
