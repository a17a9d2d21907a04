// The server's and the client's libraries linked into one program: each
// keeps its own credentials type and its own fatal-error function, and each
// function is the one its program means.
#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

#include "account.h"    // the client's credentials
#include "accounts.h"   // the server's credentials
#include "event_log.h"  // the server's error
#include "terminal.h"   // the client's error

namespace {

TEST(ProgramsLinkedTogether, EachKeepsItsOwnCredentials) {
    static_assert(!std::is_same_v<Credenziali, client::Credenziali>);
    Credenziali del_server;
    ASSERT_TRUE(separa_credenziali("anna:segreta\n", del_server));
    EXPECT_EQ(del_server.nick, "anna");
    EXPECT_EQ(del_server.password, "segreta");

    client::Credenziali del_client;
    EXPECT_EQ(sizeof del_client.Nickname, 256u);
    EXPECT_EQ(std::strlen(del_client.Nickname), 0u);
    EXPECT_EQ(std::strlen(del_client.Password), 0u);
}

TEST(ProgramsLinkedTogether, EachErrorIsItsProgramsOwn) {
    EXPECT_NE(reinterpret_cast<void*>(&::error), reinterpret_cast<void*>(&client::error));
    // Both report on standard error and end with status 1; the server's also
    // names the system error after a colon.
    EXPECT_EXIT(::error("guasto del server"), testing::ExitedWithCode(1), "guasto del server: ");
    EXPECT_EXIT(client::error("guasto del client"), testing::ExitedWithCode(1), "guasto del client");
}

}  // namespace
