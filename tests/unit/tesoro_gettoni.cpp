// The device tokens' file on a real filesystem: where it goes, its modes,
// the atomic rewrite with its bound, and hand-edited or hostile files that
// must only mean "no token".
#include "gettoni.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;
using tesoro::cartellaGettoni;
using tesoro::gettoneSalvato;
using tesoro::salvaGettone;

// Two values of the shape salvaGettone accepts, 64 lowercase letters. They differ so that a read
// shows which of two saves it came from.
const std::string A(64, 'a');
const std::string B(64, 'b');

// Gives each test a fresh directory under /tmp. cartella_ lies two levels below base_ and SetUp
// creates neither level, so the first save in a test has to make both.
class Gettoni : public testing::Test {
 protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array, and base_
        // is copied from it after the call.
        char modello[] = "/tmp/gettoni-unit.XXXXXX";
        ASSERT_NE(mkdtemp(modello), nullptr);
        base_ = modello;
        cartella_ = base_ + "/stato/tesoro";
    }
    void TearDown() override { fs::remove_all(base_); }

    std::string file() const { return cartella_ + "/gettoni"; }
    // Puts raw bytes on disk without going through salvaGettone, so a test can plant lines that a
    // save would refuse. The temporary stream is closed at the end of its statement, so the file
    // is complete on return.
    void scrivi(const std::string& testo) const {
        fs::create_directories(cartella_);
        std::ofstream(file(), std::ios::binary) << testo;
    }
    // lstat reports on a symlink itself rather than on its target. The 07777 mask drops the file
    // type and keeps the permission, setuid, setgid and sticky bits.
    static unsigned modo(const std::string& percorso) {
        struct stat st {};
        EXPECT_EQ(lstat(percorso.c_str(), &st), 0) << percorso;
        return st.st_mode & 07777;
    }

    std::string base_;
    std::string cartella_;
};

TEST_F(Gettoni, KeptPerServerAndNickPrivateAndReplacedWhole) {
    EXPECT_EQ(gettoneSalvato(cartella_, "h", 1, "alice"), "") << "no directory yet";
    ASSERT_TRUE(salvaGettone(cartella_, "h", 1, "alice", A));
    EXPECT_EQ(modo(cartella_), 0700u);
    EXPECT_EQ(modo(base_ + "/stato"), 0700u) << "the directories made on the way are private too";
    EXPECT_EQ(modo(file()), 0600u);
    // The next three saves each differ from the first in one part of the key: port, then host,
    // then nickname. They store B, so a lookup that ignored that part would return the wrong
    // letter.
    ASSERT_TRUE(salvaGettone(cartella_, "h", 2, "alice", B));
    ASSERT_TRUE(salvaGettone(cartella_, "k", 1, "alice", B));
    ASSERT_TRUE(salvaGettone(cartella_, "h", 1, "alice bis", B));
    EXPECT_EQ(gettoneSalvato(cartella_, "h", 1, "alice"), A);
    EXPECT_EQ(gettoneSalvato(cartella_, "h", 2, "alice"), B);
    EXPECT_EQ(gettoneSalvato(cartella_, "h", 1, "alice bis"), B) << "a nickname with a space";
    EXPECT_EQ(gettoneSalvato(cartella_, "h", 1, "bob"), "");
    ASSERT_TRUE(salvaGettone(cartella_, "h", 1, "alice", B));
    EXPECT_EQ(gettoneSalvato(cartella_, "h", 1, "alice"), B) << "the new token in place of the old";
    // Nothing but the file itself is left behind in the directory.
    int voci = 0;
    // The file counts 1 and any other entry 100, so the sum is 1 just when the file stands alone:
    // a leftover temporary would give 101, an absent file 0.
    for (const auto& e : fs::directory_iterator(cartella_)) voci += e.path().filename() == "gettoni" ? 1 : 100;
    EXPECT_EQ(voci, 1);
}

// Each call spoils one argument and leaves the others good, so a refusal can be put down to that
// argument. The last check shows that no refusal created the file.
TEST_F(Gettoni, WhatCannotBeAFileLineIsNeverWritten) {
    EXPECT_FALSE(salvaGettone(cartella_, "h", 1, "alice", std::string(64, 'A'))) << "not lowercase";
    EXPECT_FALSE(salvaGettone(cartella_, "h", 1, "alice", std::string(63, 'a')));
    // A newline in the nickname would split one record into two lines.
    EXPECT_FALSE(salvaGettone(cartella_, "h", 1, "al\nice", A));
    // Spaces separate the fields, so one inside the host would push the rest of the line along.
    // The nickname comes last, which is why it may hold spaces.
    EXPECT_FALSE(salvaGettone(cartella_, "h x", 1, "alice", A));
    EXPECT_FALSE(salvaGettone(cartella_, "", 1, "alice", A));
    // An empty directory is what cartellaGettoni returns when it finds no usable place, so a save
    // must refuse it.
    EXPECT_FALSE(salvaGettone("", "h", 1, "alice", A));
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(Gettoni, OnlyTheNewestAreKept) {
    // Five saves more than the bound, all under different nicknames, so entries must be dropped
    // rather than replaced.
    for (std::size_t k = 0; k < tesoro::MAX_GETTONI + 5; ++k)
        ASSERT_TRUE(salvaGettone(cartella_, "h", 1, "n" + std::to_string(k), A));
    EXPECT_EQ(gettoneSalvato(cartella_, "h", 1, "n0"), "");
    EXPECT_EQ(gettoneSalvato(cartella_, "h", 1, "n" + std::to_string(tesoro::MAX_GETTONI + 4)), A);
    // In the form "token port host nickname", a line here takes 70 bytes plus the nickname: 64 for
    // the token, one each for port and host, three spaces and the newline. A hundred per entry
    // therefore leaves room for these short names.
    EXPECT_LE(fs::file_size(file()), tesoro::MAX_GETTONI * 100);
}

TEST_F(Gettoni, HandEditedOrHostileFilesMeanNoToken) {
    // The line format the reader accepts: token, port, host, nickname, single spaces between them
    // and a newline at the end.
    const std::string buona = A + " 1 h alice\n";
    struct Caso {
        const char* nome;
        std::function<void()> prepara;
        // The loop looks just at whether this is empty: the "a" of the first case stands for the
        // whole of A.
        const char* atteso;  // what is read for alice on h:1
    };
    // A good line kept outside both trees that the loop deletes. The symlink case points at it,
    // and every case ends by checking that it is unchanged.
    const std::string fuori = base_ + "/fuori";
    std::ofstream(fuori) << buona;
    // Several cases are near misses for a loose parser: 65537 becomes 1 if cut to 16 bits, "+1" is
    // a number to strtol, and a C string would stop at the NUL. The read-bound case puts
    // MAX_FILE_GETTONI newlines ahead of a good line, so that line starts beyond what may be read.
    const std::vector<Caso> casi = {
        {"good line among junk",
         [&] { scrivi(std::string("\x01\xff junk\n") + "\n" + std::string(5000, 'x') + "\n" + buona + "zz"); }, "a"},
        {"uppercase token", [&] { scrivi(std::string(64, 'A') + " 1 h alice\n"); }, ""},
        {"short token", [&] { scrivi(std::string(63, 'a') + " 1 h alice\n"); }, ""},
        {"port with a sign", [&] { scrivi(A + " +1 h alice\n"); }, ""},
        {"port too large", [&] { scrivi(A + " 65537 h alice\n"); }, ""},
        {"no newline at the end", [&] { scrivi(A + " 1 h alice"); }, ""},
        {"a NUL in the nickname", [&] { scrivi(A + " 1 h ali" + std::string(1, '\0') + "ce\n"); }, ""},
        {"past the read bound", [&] { scrivi(std::string(tesoro::MAX_FILE_GETTONI, '\n') + buona); }, ""},
        {"a symlink to a good file",
         [&] {
             fs::create_directories(cartella_);
             fs::create_symlink(fuori, file());
         },
         ""},
        {"a FIFO",
         [&] {
             fs::create_directories(cartella_);
             // Opening a FIFO for reading normally blocks until a writer comes, so a plain open in
             // gettoneSalvato would hang the test here. A failed ASSERT leaves just this lambda,
             // not the loop.
             ASSERT_EQ(mkfifo(file().c_str(), 0600), 0);
         },
         ""},
        {"a directory", [&] { fs::create_directories(file()); }, ""},
        {"a symlinked directory",
         [&] {
             fs::create_directories(base_ + "/altrove");
             std::ofstream(base_ + "/altrove/gettoni") << buona;
             // Only the parent is made, so that the name cartella_ is free for the link.
             fs::create_directories(base_ + "/stato");
             fs::create_symlink(base_ + "/altrove", cartella_);
         },
         ""},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        // remove_all deletes a symlink without following it, so clearing stato leaves altrove in
        // place and it needs its own call.
        fs::remove_all(base_ + "/stato");
        fs::remove_all(base_ + "/altrove");
        c.prepara();
        const std::string letto = gettoneSalvato(cartella_, "h", 1, "alice");
        EXPECT_EQ(letto, std::string(c.atteso).empty() ? "" : A);
        // Saving over whatever is there never follows it elsewhere: the
        // file outside is untouched, and a good file stands where it can.
        const bool salvato = salvaGettone(cartella_, "h", 1, "alice", B);
        // Whether the save succeeds is left open for each case. What is fixed is that its result
        // agrees with the next read: B after true, nothing after false.
        EXPECT_EQ(gettoneSalvato(cartella_, "h", 1, "alice"), salvato ? B : "");
        std::ifstream f(fuori);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), buona);
        // This opens just in the last case, the one that creates altrove. A save that went through
        // the linked directory would show up here.
        std::ifstream g(base_ + "/altrove/gettoni");
        if (g) {
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(g), {}), buona);
        }
    }
}

TEST_F(Gettoni, AWiderDirectoryOfOursIsMadePrivate) {
    fs::create_directories(cartella_);
    // The mode is set with chmod because the umask would narrow one given at creation.
    ASSERT_EQ(chmod(cartella_.c_str(), 0777), 0);
    ASSERT_TRUE(salvaGettone(cartella_, "h", 1, "alice", A));
    EXPECT_EQ(modo(cartella_), 0700u);
}

TEST(CartellaGettoni, FromTheEnvironmentAndNoneForASharedAccount) {
    struct Caso {
        const char* home;   // null: unset
        const char* stato;  // XDG_STATE_HOME, null: unset
        std::string atteso;
    };
    // An absolute XDG_STATE_HOME wins, while a relative or empty one falls back to .local/state
    // under HOME. HOME is judged first: when it is unset, empty, relative or the root, even as
    // "//", the answer is empty whatever the other variable says.
    const Caso casi[] = {
        {"/home/a", nullptr, "/home/a/.local/state/tesoro"},
        {"/home/a", "/var/s", "/var/s/tesoro"},
        {"/home/a", "relativa", "/home/a/.local/state/tesoro"},
        {"/home/a", "", "/home/a/.local/state/tesoro"},
        {"/", nullptr, ""},
        {"/", "/var/s", ""},
        {"//", "/var/s", ""},
        {nullptr, "/var/s", ""},
        {"", "/var/s", ""},
        {"relativa", nullptr, ""},
    };
    const char* home_prima = std::getenv("HOME");
    // Copied because setenv may invalidate what getenv returned. From here on the pointer just
    // tells whether the variable was set.
    const std::string home_salvata = home_prima != nullptr ? home_prima : "";
    const char* stato_prima = std::getenv("XDG_STATE_HOME");
    const std::string stato_salvato = stato_prima != nullptr ? stato_prima : "";
    for (const Caso& c : casi) {
        SCOPED_TRACE(std::string(c.home ? c.home : "(unset)") + " " + (c.stato ? c.stato : "(unset)"));
        if (c.home != nullptr) setenv("HOME", c.home, 1);
        else unsetenv("HOME");
        if (c.stato != nullptr) setenv("XDG_STATE_HOME", c.stato, 1);
        else unsetenv("XDG_STATE_HOME");
        EXPECT_EQ(cartellaGettoni(), c.atteso);
    }
    // Other tests may share this process, so both variables go back as they were, and one that was
    // unset is unset again rather than left empty.
    if (home_prima != nullptr) setenv("HOME", home_salvata.c_str(), 1);
    else unsetenv("HOME");
    if (stato_prima != nullptr) setenv("XDG_STATE_HOME", stato_salvato.c_str(), 1);
    else unsetenv("XDG_STATE_HOME");
}

}  // namespace
