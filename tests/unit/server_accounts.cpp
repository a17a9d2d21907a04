// Lookups and appends on small account files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <crypt.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "accounts.h"
#include "password_hash.h"
#include "world.h"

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
        {"anna:altra\n", 0}, {"Bob:q\n", 0},   {"bob:q\n", 1}, {":p\n", 0},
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
        {"anna:segreto\n", 0},    {"anna:segret\n", 1}, {"anna:segreto!\n", 1},
        {"anna:seconda\n", 0},    {"bob:a:b\n", 0},     {"bob:a\n", 1},
        {"nessuno:segreto\n", 1}, {"anna:segreto", 1},  // no final newline
        {"anna:segreto\nx", 1},                         // something after it
        {"annasegreto\n", 1},                           // no colon
    };
    for (const Caso& c : casi) EXPECT_EQ(checkLogin(c.richiesta, f.fd()), c.atteso) << c.richiesta;
}

// A nickname is its whole field: the start of a registered one, or the
// empty nickname, is no account, whatever password comes with it.
TEST(CheckLogin, APrefixOfANicknameIsNotItsAccount) {
    FileAccount f("abc:pw\n" + riga_account("hashabc", "pw"));
    struct Caso {
        const char* richiesta;
        int atteso;
    };
    const Caso casi[] = {
        {"ab:pw\n", 1}, {"a:pw\n", 1}, {":pw\n", 1}, {"hash:pw\n", 1}, {"abc:pw\n", 0}, {"hashabc:pw\n", 0},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.richiesta);
        EXPECT_EQ(checkLogin(c.richiesta, f.fd()), c.atteso);
    }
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
    EXPECT_TRUE(nick_valido(std::string(511, 'x')));
    EXPECT_TRUE(nick_valido("caff\xc3\xa8"));
    for (const std::string& cattivo :
         {std::string(), std::string(512, 'x'), std::string("zz\nbob"), std::string("a\rb"),
          std::string("\033[31mrosso"), std::string("tab\t"), std::string("\x7f")}) {
        EXPECT_FALSE(nick_valido(cattivo)) << cattivo;
    }
}

// What a new account's nickname may not be: empty, holding a format
// character (zero-width, bidirectional controls), a line or paragraph
// separator, or beginning or ending with a blank of any kind.
TEST(Registrazione, NicknamesThatCouldPassForAnotherAreRefused) {
    struct Caso {
        const char* nome;
        std::string nick;
        bool valido;
    };
    const Caso casi[] = {
        {"plain", "alice", true},
        {"inner blank", "alice rossi", true},
        {"other scripts", "\xd0\xb0lice \xe6\x97\xa5", true},
        {"emoji", "gatto\xf0\x9f\x90\x88", true},
        {"empty", "", false},
        {"blank first", " alice", false},
        {"blank last", "alice ", false},
        {"blanks only", "  ", false},
        {"no-break space first",
         "\xc2\xa0"
         "alice",
         false},
        {"ideographic space last", "alice\xe3\x80\x80", false},
        {"zero-width space",
         "ali\xe2\x80\x8b"
         "ce",
         false},
        {"zero-width joiner",
         "ali\xe2\x80\x8d"
         "ce",
         false},
        {"soft hyphen",
         "ali\xc2\xad"
         "ce",
         false},
        {"left-to-right mark", "alice\xe2\x80\x8e", false},
        {"right-to-left override",
         "\xe2\x80\xae"
         "ecila",
         false},
        {"first strong isolate",
         "\xe2\x81\xa8"
         "alice",
         false},
        {"byte-order mark",
         "\xef\xbb\xbf"
         "alice",
         false},
        {"tag character", "alice\xf3\xa0\x80\x81", false},
        {"line separator",
         "ali\xe2\x80\xa8"
         "ce",
         false},
        {"paragraph separator",
         "ali\xe2\x80\xa9"
         "ce",
         false},
        {"next line (C1)",
         "ali\xc2\x85"
         "ce",
         false},
    };
    for (const Caso& c : casi) EXPECT_EQ(nick_valido(c.nick), c.valido) << c.nome;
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

// A stored field is classified from its text alone: hashes of other methods
// and yescrypt hashes of a higher cost than this server writes are refused,
// fields no hash library could compute stay clear passwords.
TEST(PasswordHash, FieldsAreClassifiedWithoutHashing) {
    const std::string nostro = riga_account("x", "pw").substr(2);
    const std::string campo_nostro = nostro.substr(0, nostro.size() - 1);
    struct Caso {
        const char* nome;
        std::string campo;
        TipoCampo tipo;
    };
    const Caso casi[] = {
        {"this server's own hash", campo_nostro, TipoCampo::Hash},
        {"yescrypt at a lower cost", "$y$j75$rLh7lEH70BJql6anGILnG0$abc", TipoCampo::Hash},
        {"yescrypt, N one step up", "$y$jAT$.0i7ZNJ3hiainVuIHab/R.$abc", TipoCampo::Rifiutato},
        {"yescrypt, the largest N", "$y$jzT$salt$hash", TipoCampo::Rifiutato},
        {"yescrypt, r up", "$y$j9U$salt$hash", TipoCampo::Rifiutato},
        {"yescrypt with extra parameters", "$y$j9T5$salt$hash", TipoCampo::Rifiutato},
        {"yescrypt, long encoding", "$y$j9z0$salt$hash", TipoCampo::Rifiutato},
        {"yescrypt, other flavour", "$y$i9T$salt$hash", TipoCampo::Rifiutato},
        {"sha512-crypt with a huge round count", "$6$rounds=999999999$s$x", TipoCampo::Rifiutato},
        {"sha512-crypt", "$6$salt$hash", TipoCampo::Rifiutato},
        {"bcrypt", "$2b$31$abcdefghijklmnopqrstuuabcdefghijklmnopqrstuvwxyz01234", TipoCampo::Rifiutato},
        {"md5-crypt", "$1$abc$def", TipoCampo::Rifiutato},
        {"gost-yescrypt", "$gy$j9T$salt$hash", TipoCampo::Rifiutato},
        {"scrypt", "$7$C6..../....SodiumChloride$hash", TipoCampo::Rifiutato},
        {"clear password", "segreto", TipoCampo::Chiaro},
        {"clear password with dollars", "$money$", TipoCampo::Chiaro},
        {"looks like yescrypt but has no hash part", "$y$nonunhash", TipoCampo::Chiaro},
        {"old two-character salt form", "abJnggxhB/yWI", TipoCampo::Chiaro},
        {"empty", "", TipoCampo::Chiaro},
    };
    for (const Caso& c : casi) EXPECT_EQ(tipo_campo(c.campo), c.tipo) << c.nome << ": " << c.campo;
}

// The event log in a scratch file for the lookups that write to it.
class LogProva {
 public:
    LogProva() {
        char nome[] = "/tmp/log-XXXXXX";
        fdlog = mkstemp(nome);
        percorso_ = nome;
    }
    ~LogProva() {
        close(fdlog);
        fdlog = -1;
        unlink(percorso_.c_str());
    }
    std::string testo() const {
        std::string s(1 << 16, '\0');
        ssize_t n = pread(fdlog, s.data(), s.size(), 0);
        s.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return s;
    }

 private:
    std::string percorso_;
};

// A refused field accepts nothing, not even the password it was made from,
// and the refusal names the nickname in the log, escaped.
TEST(CheckLogin, FieldOfAMethodOrCostNotWrittenHereAcceptsNothingAndIsLogged) {
    LogProva log;
    // A genuine yescrypt hash of "pw" one cost step above this server's.
    char sale[CRYPT_GENSALT_OUTPUT_SIZE];
    ASSERT_NE(crypt_gensalt_rn("$y$", 6, nullptr, 0, sale, sizeof sale), nullptr);
    crypt_data dati{};
    const std::string caro = crypt_rn("pw", sale, &dati, sizeof dati);
    FileAccount f("caro:" + caro +
                  "\nlento:$6$rounds=999999999$s$x\nb\xe2\x80\xae"
                  "ad:$2b$31$abcdefghijklmnopqrstuu\n"
                  "caro:chiara\n");
    EXPECT_EQ(checkLogin("caro:pw\n", f.fd()), 1);
    EXPECT_EQ(checkLogin("lento:x\n", f.fd()), 1);
    EXPECT_EQ(checkLogin("b\xe2\x80\xae"
                         "ad:x\n",
                         f.fd()),
              1);
    // A later line of the same nickname is still looked at.
    EXPECT_EQ(checkLogin("caro:chiara\n", f.fd()), 0);
    const std::string testo = log.testo();
    const std::string inizio =
        "Login rifiutato senza verifica, password in utenti.txt di metodo o costo non ammesso in data : ";
    EXPECT_EQ(testo.find(inizio), 0u) << testo;
    EXPECT_NE(testo.find(" con caro\n"), std::string::npos) << testo;
    EXPECT_NE(testo.find(" con lento\n"), std::string::npos) << testo;
    EXPECT_NE(testo.find(" con b\\xe2\\x80\\xaead\n"), std::string::npos) << testo;
    EXPECT_EQ(std::count(testo.begin(), testo.end(), '\n'), 3) << testo;
}

// Every refusal of a well-formed login costs one hash verification, whether
// the nickname has an account (hashed, clear or refused field) or none; a
// nickname with no account is verified against the dummy hash.
TEST(CheckLogin, EveryRefusalCostsOneVerification) {
    LogProva log;
    FileAccount f(riga_account("hash", "giusta") + "chiaro:giusta\nrifiutato:$6$s$x\n");
    struct Caso {
        const char* nome;
        const char* richiesta;
        int esito;
        unsigned long verifiche;
    };
    const Caso casi[] = {
        {"no such account", "nessuno:giusta\n", 1, 1},
        {"hashed field, wrong password", "hash:sbagliata\n", 1, 1},
        {"hashed field, right password", "hash:giusta\n", 0, 1},
        {"clear field, wrong password", "chiaro:sbagliata\n", 1, 1},
        {"clear field, right password", "chiaro:giusta\n", 0, 0},
        {"refused field", "rifiutato:giusta\n", 1, 1},
        {"no such account, empty password", "nessuno:\n", 1, 1},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        const unsigned long prima = verifiche_fatte();
        EXPECT_EQ(checkLogin(c.richiesta, f.fd()), c.esito) << c.nome;
        EXPECT_EQ(verifiche_fatte() - prima, c.verifiche) << c.nome;
    }
}

// Copies of one nickname's line, written by hand, cost a login no more than
// a few verifications; the first lines still accept their own password, and
// a clear field after them is still compared.
TEST(CheckLogin, CopiedLinesOfOneNicknameCostAtMostAFewVerifications) {
    LogProva log;
    std::string righe;
    for (int i = 0; i < 12; ++i) righe += riga_account("dup", "pw" + std::to_string(i));
    righe += "dup:chiara\n";
    FileAccount f(righe);
    struct Caso {
        const char* richiesta;
        int esito;
    };
    const Caso casi[] = {
        {"dup:sbagliata\n", 1}, {"dup:pw0\n", 0}, {"dup:pw3\n", 0}, {"dup:pw11\n", 1}, {"dup:chiara\n", 0}};
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.richiesta);
        const unsigned long prima = verifiche_fatte();
        EXPECT_EQ(checkLogin(c.richiesta, f.fd()), c.esito);
        EXPECT_LE(verifiche_fatte() - prima, HASH_PER_LOGIN);
    }
}

TEST(PasswordHash, ConstantTimeComparisonIsStillEquality) {
    EXPECT_TRUE(uguali_tempo_costante("abc", "abc"));
    EXPECT_FALSE(uguali_tempo_costante("abc", "abd"));
    EXPECT_FALSE(uguali_tempo_costante("abc", "abcd"));
    EXPECT_TRUE(uguali_tempo_costante("", ""));
}

}  // namespace
