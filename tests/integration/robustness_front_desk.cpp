// Hostile clients at the front desk: resets, random and malformed bytes,
// requests longer than one read, a thousand connections dropped at once.
// After each the server holds no more descriptors or threads than before,
// the account file holds only whole lines, and a fresh client is served.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <random>

#include "robustness_common.h"

using namespace testsupport;

// A reset at each point of the front desk: before a request, after a request
// whose answer is still on its way, in the middle of a hash.
TEST(RobustFrontDesk, ResetsAtEveryPointEndOnlyThatConnection) {
    Ambiente a;
    ASSERT_TRUE(registra_su_porta(a.server.port(), "esiste", "pw"));
    const std::vector<std::string> prima_del_reset = {"",  "anuovo:pw\n", "besiste:sbagliata\n", "besiste:pw\n",
                                                      "a", "bx"};
    for (std::size_t i = 0; i < prima_del_reset.size(); ++i) {
        ProtocolClient c(a.server.port());
        if (!prima_del_reset[i].empty()) {
            ASSERT_TRUE(c.send_raw(prima_del_reset[i]));
        }
        if (i % 2 == 1) std::this_thread::sleep_for(50ms);  // half of them after the answer has left
        c.reset();
    }
    a.verifica("dopo_i_reset");
    // The account that logged in and vanished can log in again at once.
    ProtocolClient di_nuovo(a.server.port());
    EXPECT_EQ(di_nuovo.login("esiste", "pw"), 'y');
}

// Random blobs, half of them starting with a request code so that they reach
// the registration and login parsing. The seed is fixed: a failure repeats.
TEST(RobustFrontDesk, RandomBytesNeverHurtTheServerOrTheAccountFile) {
    Ambiente a;
    std::mt19937 rng(20261222);
    std::uniform_int_distribution<int> lunghezza(1, 1500), scelta(0, 5);
    const char codici[] = {'a', 'b', 'c', 'l', 'a', 'b'};
    for (int i = 0; i < 150; ++i) {
        ProtocolClient c(a.server.port());
        std::string blob = byte_casuali(rng, static_cast<std::size_t>(lunghezza(rng)));
        if (i % 2 == 0) blob[0] = codici[scelta(rng)];
        if (i % 3 == 0) blob += "\n";
        ASSERT_TRUE(c.send_raw(blob));
        if (i % 4 == 0) {
            c.reset();
        } else {
            c.close_write();
            EXPECT_TRUE(c.wait_closed(3s)) << "blob " << i << " left its connection open";
        }
    }
    a.verifica("dopo_il_rumore");
}

struct Lunga {
    const char* name;
    std::string bytes;
    std::string risposta;  // what the first read of the request is answered
};

void PrintTo(const Lunga& l, std::ostream* os) { *os << l.name; }

class LongRequest : public testing::TestWithParam<Lunga> {};

// A request longer than one read of 1024 bytes is cut there: its first part
// is judged on its own, the rest is read as the next request.
TEST_P(LongRequest, IsJudgedOnItsFirstReadAndWritesNoBrokenLine) {
    Ambiente a;
    const std::string accounts = a.server.accounts();
    ProtocolClient c(a.server.port());
    ASSERT_TRUE(c.send_raw(GetParam().bytes));
    EXPECT_EQ(c.read_exact(1), GetParam().risposta);
    c.close_write();
    EXPECT_TRUE(c.wait_closed(3s));
    if (GetParam().risposta == "n") {
        EXPECT_EQ(a.server.accounts(), accounts);
    }
    a.verifica("dopo_la_richiesta");
}

INSTANTIATE_TEST_SUITE_P(
    RobustFrontDesk, LongRequest,
    testing::Values(Lunga{"RegistrationOf2000WithoutColonOrNewline", "a" + std::string(2000, 'x'), "n"},
                    Lunga{"RegistrationWhosePasswordRunsPastTheRead", "alungo:" + std::string(2000, 'p') + "\n", "n"},
                    Lunga{"RegistrationWithNicknameOf900", "a" + std::string(900, 'n') + ":pw\n", "n"},
                    Lunga{"LoginOf4000", "b" + std::string(1500, 'n') + ":" + std::string(2500, 'p') + "\n", "n"},
                    Lunga{"LoginWithoutNewline", "bprimo:pw-primo", "n"},
                    Lunga{"ExactlyOneReadIsAccepted", "a" + std::string(511, 'k') + ":" + std::string(510, 'p') + "\n",
                          "y"}),
    [](const testing::TestParamInfo<Lunga>& info) { return std::string(info.param.name); });

// A thousand connections opened at once and dropped, half with a reset and
// half with a close, once the server has given each a handler.
TEST(RobustFrontDesk, ThousandConnectionsDroppedAtOnceLeaveNothingBehind) {
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    if (lim.rlim_cur < 1200) {
        lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, 4096);
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    ASSERT_GE(lim.rlim_cur, 1100u) << "the test needs 1100 descriptors";
    Ambiente a;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(a.server.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int accettate_prima = count_of(a.server.log(), "Nuova Connessione Da");
    std::vector<int> socks;
    for (int i = 0; i < 1000; ++i) {
        int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(s, 0);
        // Non-blocking: the connection completes later, so this call only starts it.
        (void)connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socks.push_back(s);
    }
    // Every one of them reaches a handler of its own before they all go.
    EXPECT_TRUE(a.server.wait_for_log("Nuova Connessione Da", 30s, accettate_prima + 1000));
    for (std::size_t i = 0; i < socks.size(); ++i) {
        if (i % 2 == 0) {
            linger l{1, 0};
            setsockopt(socks[i], SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        close(socks[i]);
    }
    EXPECT_TRUE(torna_a(a.server, a.base, 60s));
    a.verifica("dopo_la_folla");
}

struct Nome {
    const char* name;
    std::string nick;
    bool accettato;
};

void PrintTo(const Nome& n, std::ostream* os) { *os << n.name; }

class HostileNickname : public testing::TestWithParam<Nome> {};

// A nickname reaches every player's terminal through the users-info text:
// one that holds a terminal control, in 7-bit or 8-bit form, or bytes that
// are no text at all, is refused and leaves no trace in the account file.
TEST_P(HostileNickname, WithTerminalControlsIsRefused) {
    Ambiente a;
    const std::string accounts = a.server.accounts();
    ProtocolClient c(a.server.port());
    EXPECT_EQ(c.registra(GetParam().nick, "pw"), GetParam().accettato ? 'y' : 'n');
    if (!GetParam().accettato) {
        EXPECT_EQ(a.server.accounts(), accounts);
        EXPECT_EQ(c.login(GetParam().nick, "pw"), 'n');
    } else {
        EXPECT_EQ(c.login(GetParam().nick, "pw"), 'y');
    }
    c.reset();
    a.verifica("dopo_il_nome");
}

INSTANTIATE_TEST_SUITE_P(RobustFrontDesk, HostileNickname,
                         testing::Values(Nome{"EscapeSequences", "\x1b]0;titolo\x07\x1b[2J\x1b[31mrosso", false},
                                         Nome{"EightBitCsiAsUtf8",
                                              "\xc2\x9b"
                                              "2J\xc2\x9b"
                                              "31mrosso",
                                              false},
                                         Nome{"EightBitCsiAsRawByte",
                                              "\x9b"
                                              "2Jrosso",
                                              false},
                                         Nome{"BytesThatAreNoText", "\xff\xfe\xc3", false},
                                         Nome{"OverlongEscape",
                                              "\xc0\x9b"
                                              "2J",
                                              false},
                                         Nome{"AccentedLettersAreText", "caff\xc3\xa8_\xe2\x82\xac", true}),
                         [](const testing::TestParamInfo<Nome>& info) { return std::string(info.param.name); });
