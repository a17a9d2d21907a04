// The device tokens: one login each, forgotten at a wrong password, bound to
// their account, and bounded in number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispositivi.h"

// The calls take no table argument, so tokens outlive a test run in the same process; each test
// therefore uses account names of its own.
TEST(Dispositivi, ATokenServesItsAccountOnceAndAWrongPasswordForgetsIt) {
    const std::string primo = gettone_nuovo("anna", "");
    ASSERT_TRUE(forma_gettone(primo)) << primo;
    EXPECT_TRUE(gettone_valido("anna", primo));
    EXPECT_FALSE(gettone_valido("bruno", primo)) << "another account's token";
    // A success replaces it.
    const std::string secondo = gettone_nuovo("anna", primo);
    EXPECT_NE(secondo, primo);
    // Looking primo up did not spend it; passing it as the old token to gettone_nuovo did.
    EXPECT_FALSE(gettone_valido("anna", primo)) << "a token serves one login";
    EXPECT_TRUE(gettone_valido("anna", secondo));
    // A wrong password with it forgets it.
    gettone_revoca("anna", secondo);
    EXPECT_FALSE(gettone_valido("anna", secondo));
}

TEST(Dispositivi, OnlyTheNewestTokensOfAnAccountAreKept) {
    std::vector<std::string> gettoni;
    // The empty old token replaces nothing, so each call adds one and the last two push out tokens
    // 0 and 1.
    for (std::size_t i = 0; i < GETTONI_PER_ACCOUNT + 2; ++i) gettoni.push_back(gettone_nuovo("carla", ""));
    EXPECT_FALSE(gettone_valido("carla", gettoni[0]));
    EXPECT_FALSE(gettone_valido("carla", gettoni[1]));
    for (std::size_t i = 2; i < gettoni.size(); ++i) EXPECT_TRUE(gettone_valido("carla", gettoni[i])) << i;
}

TEST(Dispositivi, OnlyTheTokensFormIsLookedUp) {
    const std::string buono = gettone_nuovo("dario", "");
    std::string maiuscolo = buono;
    for (char& c : maiuscolo) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // One character short, one too long, wrong case, letters outside hexadecimal, and NUL bytes,
    // which a std::string carries at full length.
    for (const std::string& t :
         {std::string(), buono.substr(1), buono + "0", maiuscolo, std::string(64, 'g'), std::string(64, '\0')}) {
        EXPECT_FALSE(forma_gettone(t)) << t;
        EXPECT_FALSE(gettone_valido("dario", t)) << t;
    }
    // Failed lookups under the same account leave its real token in place.
    EXPECT_TRUE(gettone_valido("dario", buono));
}

TEST(Dispositivi, AFloodOfAccountsKeepsTheTableBounded) {
    const std::string primo = gettone_nuovo("inondazione0", "");
    // The bound is inclusive: with inondazione0 this makes MAX_ACCOUNT_CON_GETTONI + 1 accounts,
    // one too many, and primo is not looked up meanwhile.
    for (std::size_t i = 1; i <= MAX_ACCOUNT_CON_GETTONI; ++i) gettone_nuovo("inondazione" + std::to_string(i), "");
    EXPECT_FALSE(gettone_valido("inondazione0", primo)) << "the least recently used account goes";
    EXPECT_TRUE(gettone_valido("inondazione1", gettone_nuovo("inondazione1", ""))) << "the table still serves";
}
