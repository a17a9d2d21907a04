// The account file as a host may leave it: a line written by hand whose
// final newline is missing is an account like any other.
#include <filesystem>
#include <fstream>

#include "match_helpers.h"

using namespace testsupport;

namespace {

// A fresh working directory holding the given account file, removed at the end.
class CartellaConAccount {
 public:
    explicit CartellaConAccount(const std::string& utenti) : path(make_temp_dir()) {
        std::ofstream(path + "/utenti.txt", std::ios::binary) << utenti;
    }
    ~CartellaConAccount() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

}  // namespace

TEST(AccountSenzaACapo, CannotBeRegisteredAgainAndStillLogsIn) {
    CartellaConAccount cartella("bob:pw\nalice:secret");
    ServerProcess server(cartella.path);

    // Registering the nickname again is refused and the file is left alone.
    {
        ProtocolClient c(server.port());
        EXPECT_EQ(c.registra("alice", "takeover"), 'n');
        EXPECT_EQ(c.login("alice", "takeover"), 'n');
    }
    EXPECT_EQ(server.accounts(), "bob:pw\nalice:secret");

    // Its owner logs in with its password.
    GiocatoreDiProva alice;
    alice.conn = std::make_unique<ProtocolClient>(server.port());
    alice.nick = "alice";
    alice.pwd = "secret";
    ASSERT_TRUE(accedi(alice));
    ASSERT_TRUE(alice->leave(alice.r, alice.c));

    // A new account goes on a line of its own, and both still log in.
    ASSERT_TRUE(registra_su_porta(server.port(), "carla", "pw3"));
    const std::string file = server.accounts();
    EXPECT_EQ(file.rfind("bob:pw\nalice:secret\ncarla:$y$", 0), 0u) << file;
    EXPECT_EQ(alice->login("alice", "secret"), 'y');
    EXPECT_TRUE(alice->read_pos().ok);
    ProtocolClient carla(server.port());
    EXPECT_EQ(carla.login("carla", "pw3"), 'y');
}
