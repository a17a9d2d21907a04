// Lookups and appends on small account files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "accounts.h"
#include "password_hash.h"

namespace {

// An account file in a scratch place, opened as the server opens it.
class FileAccount {
 public:
    explicit FileAccount(const std::string& contenuto) {
        char nome[] = "/tmp/utenti-XXXXXX";
        int tmp = mkstemp(nome);
        percorso_ = nome;
        ssize_t scritti = write(tmp, contenuto.data(), contenuto.size());
        EXPECT_EQ(scritti, static_cast<ssize_t>(contenuto.size()));
        close(tmp);
        fd_ = open(nome, O_RDWR | O_APPEND);
    }
    ~FileAccount() {
        close(fd_);
        unlink(percorso_.c_str());
    }
    int fd() const { return fd_; }
    std::string testo() const {
        std::string s(1 << 16, '\0');
        ssize_t n = pread(fd_, s.data(), s.size(), 0);
        s.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return s;
    }

 private:
    std::string percorso_;
    int fd_;
};

TEST(Prendinome, TakesTheTextBeforeTheFirstColon) {
    char nome[8];
    prendinome(nome, sizeof nome, "bob:pw:x\n");
    EXPECT_STREQ(nome, "bob");
    prendinome(nome, sizeof nome, ":pw\n");
    EXPECT_STREQ(nome, "");
    prendinome(nome, sizeof nome, "senzaduepunti");
    EXPECT_STREQ(nome, "senzadu");
}

TEST(CheckName, FindsTakenNicknamesExactly) {
    FileAccount f("anna:x\nBob:y\n:vuoto\nnul:z");
    struct Caso {
        const char* richiesta;
        int atteso;
    };
    const Caso casi[] = {
        {"anna:altra\n", 0}, {"Bob:q\n", 0},  {"bob:q\n", 1}, {":p\n", 0},
        {"ann:p\n", 1},      {"annax:p\n", 1}, {"nul:z\n", 0},  // a last line with no end is an account too
    };
    for (const Caso& c : casi) EXPECT_EQ(checkName(c.richiesta, f.fd()), c.atteso) << c.richiesta;
}

TEST(CheckName, ALineEndingWithNulIsStillFound) {
    FileAccount f(std::string("primo:a\0secondo:b\n", 18));
    EXPECT_EQ(checkName("primo:x\n", f.fd()), 0);
    EXPECT_EQ(checkName("secondo:x\n", f.fd()), 0);
}

TEST(CheckLogin, ClearPasswordLinesMatchExactly) {
    FileAccount f("anna:segreto\nbob:a:b\nanna:seconda\n");
    struct Caso {
        const char* richiesta;
        int atteso;
    };
    const Caso casi[] = {
        {"anna:segreto\n", 0},  {"anna:segret\n", 1}, {"anna:segreto!\n", 1}, {"anna:seconda\n", 0},
        {"bob:a:b\n", 0},       {"bob:a\n", 1},       {"nessuno:segreto\n", 1},
        {"anna:segreto", 1},    // no final newline
        {"anna:segreto\nx", 1}, // something after it
        {"annasegreto\n", 1},   // no colon
    };
    for (const Caso& c : casi) EXPECT_EQ(checkLogin(c.richiesta, f.fd()), c.atteso) << c.richiesta;
}

// A line written by hand without its final newline is an account like the
// others: its password lets its owner in, and only its password does.
TEST(CheckLogin, ALastLineWithNoEndIsAnAccount) {
    FileAccount f("anna:x\nalice:secret");
    EXPECT_EQ(checkLogin("alice:secret\n", f.fd()), 0);
    EXPECT_EQ(checkLogin("alice:altra\n", f.fd()), 1);
    EXPECT_EQ(checkLogin("anna:x\n", f.fd()), 0);
    FileAccount lunga(std::string(2000, 'z'));
    EXPECT_EQ(checkName("zz:p\n", lunga.fd()), 1);
}

// A hand-written account whose nickname no player record can hold: letting
// it in would put it in the game under the first 511 bytes, another name.
TEST(CheckLogin, NicknameLongerThanARecordHoldsIsRefused) {
    const std::string lungo(600, 'n'), corto(MAX_NICK, 'n');
    FileAccount f(lungo + ":pw\n" + corto + ":pw\n");
    EXPECT_EQ(checkLogin((lungo + ":pw\n").c_str(), f.fd()), 1);
    EXPECT_EQ(checkLogin((corto + ":pw\n").c_str(), f.fd()), 0);
}

TEST(CheckLogin, HashedLinesVerifyByHashing) {
    std::string riga = riga_account("carla", "pa:ss");
    ASSERT_EQ(riga.rfind("carla:$y$", 0), 0u) << riga;
    EXPECT_EQ(riga.find("pa:ss"), std::string::npos);
    FileAccount f(riga);
    EXPECT_EQ(checkLogin("carla:pa:ss\n", f.fd()), 0);
    EXPECT_EQ(checkLogin("carla:pa:s\n", f.fd()), 1);
    // The stored hash text itself is not a password.
    std::string campo = riga.substr(6, riga.size() - 7);
    EXPECT_EQ(checkLogin(("carla:" + campo + "\n").c_str(), f.fd()), 1);
}

TEST(CheckLogin, FieldsThatOnlyLookLikeHashesAreClearPasswords) {
    FileAccount f("a:$y$nonunhash\nb:ab\n");
    EXPECT_EQ(checkLogin("a:$y$nonunhash\n", f.fd()), 0);
    EXPECT_EQ(checkLogin("b:ab\n", f.fd()), 0);
}

TEST(Registrazione, ValidatesTheNicknameAndSplitsAtTheFirstColon) {
    Credenziali c;
    ASSERT_TRUE(separa_credenziali("bob:a:b\n", c));
    EXPECT_EQ(c.nick, "bob");
    EXPECT_EQ(c.password, "a:b");
    EXPECT_FALSE(separa_credenziali("bob\n", c));
    EXPECT_FALSE(separa_credenziali("bob:pw", c));
    EXPECT_TRUE(nick_valido(""));
    EXPECT_TRUE(nick_valido(std::string(511, 'x')));
    EXPECT_TRUE(nick_valido("caff\xc3\xa8"));
    for (std::string cattivo : {std::string(512, 'x'), std::string("zz\nbob"), std::string("a\rb"),
                                std::string("\033[31mrosso"), std::string("tab\t"), std::string("\x7f")}) {
        EXPECT_FALSE(nick_valido(cattivo)) << cattivo;
    }
}

TEST(Registrazione, AppendNeverJoinsALastLineThatLacksItsEnd) {
    FileAccount f("vecchio:pw");
    aggiungi_account(f.fd(), "nuovo:x\n");
    EXPECT_EQ(f.testo(), "vecchio:pw\nnuovo:x\n");
    aggiungi_account(f.fd(), "terzo:y\n");
    EXPECT_EQ(f.testo(), "vecchio:pw\nnuovo:x\nterzo:y\n");
    EXPECT_EQ(checkName("vecchio:q\n", f.fd()), 0);
    EXPECT_EQ(checkLogin("nuovo:x\n", f.fd()), 0);
}

TEST(CheckLogin, LongLinesAndLinesWithoutColonNeverMatchALogin) {
    std::string lunga = "lungo:" + std::string(1100, 'p') + "\n";
    FileAccount f(lunga + "solonome\nok:pw\n");
    EXPECT_EQ(checkLogin(("lungo:" + std::string(1100, 'p') + "\n").c_str(), f.fd()), 1);
    EXPECT_EQ(checkName("lungo:x\n", f.fd()), 0);
    EXPECT_EQ(checkName("solonome:x\n", f.fd()), 0);
    EXPECT_EQ(checkLogin("solonome:\n", f.fd()), 1);
    EXPECT_EQ(checkLogin("ok:pw\n", f.fd()), 0);
}

TEST(CheckLogin, ScansPastTheReadBuffer) {
    std::string contenuto;
    for (int k = 0; k < 20000; ++k) contenuto += "utente" + std::to_string(k) + ":pw" + std::to_string(k) + "\n";
    FileAccount f(contenuto);
    EXPECT_EQ(checkLogin("utente19999:pw19999\n", f.fd()), 0);
    EXPECT_EQ(checkLogin("utente19999:pw1999\n", f.fd()), 1);
    EXPECT_EQ(checkName("utente12345:x\n", f.fd()), 0);
    EXPECT_EQ(checkName("utente20000:x\n", f.fd()), 1);
}

TEST(PasswordHash, ConstantTimeComparisonIsStillEquality) {
    EXPECT_TRUE(uguali_tempo_costante("abc", "abc"));
    EXPECT_FALSE(uguali_tempo_costante("abc", "abd"));
    EXPECT_FALSE(uguali_tempo_costante("abc", "abcd"));
    EXPECT_TRUE(uguali_tempo_costante("", ""));
}

}  // namespace
