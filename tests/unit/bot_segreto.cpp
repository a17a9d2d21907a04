// The bots' password file: made once with a random password that only its
// owner can read, then read back unchanged; refused when others could read it
// or it is not a plain file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "segreto.h"
#include "server_process.h"

namespace {

// A fresh directory for each test, removed when the scope ends, also when a failed ASSERT returns
// early. The error code keeps a failed removal from throwing in the destructor.
struct Cartella {
    std::string path = testsupport::make_temp_dir();
    ~Cartella() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

TEST(BotPasswordFile, MadeOnceWithModeSixHundredThenReadBack) {
    Cartella d;
    const std::string f = d.path + "/bot.password";
    std::string prima, dopo, errore;
    ASSERT_TRUE(bot::password_da_file(f, prima, &errore)) << errore;
    struct stat st {};
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_GE(prima.size(), 16u);
    EXPECT_EQ(testsupport::read_file(f), prima + "\n");
    ASSERT_TRUE(bot::password_da_file(f, dopo, &errore)) << errore;
    EXPECT_EQ(dopo, prima) << "the same password serves every run";

    // A second directory is needed because asking again for the first file would give back the
    // same password.
    Cartella altra;
    std::string terza;
    ASSERT_TRUE(bot::password_da_file(altra.path + "/bot.password", terza, &errore)) << errore;
    EXPECT_NE(terza, prima) << "each file gets a password of its own";
}

// A refusal has four parts, checked for each case: false is returned, an error text is set, the
// output string keeps its value and the file keeps its content.
TEST(BotPasswordFile, RefusesFilesOthersCouldReadOrThatAreNotPlainFiles) {
    Cartella d;
    const std::string f = d.path + "/bot.password";
    struct Caso {
        const char* nome;
        std::string contenuto;
        mode_t modo;
    };
    // The first three cases have good content and a bad mode, the others mode 0600 and bad
    // content, so each has a single reason to be refused. The control byte's literal is split
    // because "\x1bb" would read the b as a hex digit.
    const Caso casi[] = {
        {"group-readable", "segreta\n", 0640},
        {"world-readable", "segreta\n", 0604},
        {"group-writable", "segreta\n", 0620},
        {"empty", "", 0600},
        {"blank first line", "\nsegreta\n", 0600},
        {"blank inside", "due parole\n", 0600},
        {"control byte",
         "a\x1b"
         "b\n",
         0600},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        std::filesystem::remove(f);
        std::ofstream(f) << c.contenuto;
        // The mode is set explicitly, since the one given at creation depends on the umask.
        ASSERT_EQ(chmod(f.c_str(), c.modo), 0);
        std::string p = "prima", errore;
        EXPECT_FALSE(bot::password_da_file(f, p, &errore));
        EXPECT_FALSE(errore.empty());
        EXPECT_EQ(p, "prima");
        EXPECT_EQ(testsupport::read_file(f), c.contenuto) << "a refused file is left as it was";
    }

    // A symbolic link, even to a good file, and a directory.
    std::filesystem::remove(f);
    // The target would be accepted under its own name, so only the link can cause the refusal.
    std::ofstream(d.path + "/vera") << "segreta\n";
    ASSERT_EQ(chmod((d.path + "/vera").c_str(), 0600), 0);
    std::filesystem::create_symlink(d.path + "/vera", f);
    std::string p, errore;
    EXPECT_FALSE(bot::password_da_file(f, p, &errore));
    EXPECT_FALSE(bot::password_da_file(d.path, p, &errore));
    // A dangling link is not followed to create a file somewhere else.
    std::filesystem::remove(f);
    std::filesystem::create_symlink(d.path + "/altrove", f);
    EXPECT_FALSE(bot::password_da_file(f, p, &errore));
    EXPECT_FALSE(std::filesystem::exists(d.path + "/altrove"));
}

TEST(BotPasswordFile, KeptPasswordIsTheFirstLine) {
    Cartella d;
    const std::string f = d.path + "/bot.password";
    std::ofstream(f) << "Scelta-A-Mano_42\naltro\n";
    // Without this the usual umask would leave the file readable by others, and it would be
    // refused before its content mattered.
    ASSERT_EQ(chmod(f.c_str(), 0600), 0);
    std::string p, errore;
    ASSERT_TRUE(bot::password_da_file(f, p, &errore)) << errore;
    EXPECT_EQ(p, "Scelta-A-Mano_42");
}

}  // namespace
