// The keyed digest behind the automatic login after a match: SHA-256 and
// HMAC-SHA-256 against published test vectors, and what the connection
// remembers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "relogin.h"

namespace {

std::string esadecimale(const Impronta& d) {
    std::string s;
    char b[3];
    for (unsigned char c : d) {
        std::snprintf(b, sizeof b, "%02x", c);
        s += b;
    }
    return s;
}

}  // namespace

TEST(Digest, Sha256MatchesKnownVectors) {
    struct Caso {
        std::string dati, atteso;
    };
    const Caso casi[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the padding spills into a second block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Caso& c : casi) EXPECT_EQ(esadecimale(sha256(c.dati)), c.atteso) << c.dati.substr(0, 60);
}

TEST(Digest, HmacSha256MatchesKnownVectors) {
    struct Caso {
        std::string chiave, dati, atteso;
    };
    const Caso casi[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        // A key longer than a block is hashed first.
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const Caso& c : casi) EXPECT_EQ(esadecimale(hmac_sha256(c.chiave, c.dati)), c.atteso) << c.dati;
}

TEST(Digest, ARememberedLoginMatchesOnlyItsOwnNicknamePasswordAndField) {
    AccessoRicordato r;
    const std::vector<std::string> campi = {"$y$j9T$campo$di_anna"};
    EXPECT_FALSE(accesso_ricordato(r, "anna", "segreta", campi)) << "nothing remembered yet";
    ricorda_accesso(r, "anna", "segreta", campi[0]);
    EXPECT_TRUE(accesso_ricordato(r, "anna", "segreta", campi));
    // Among other lines of the same nickname, the field is still found.
    EXPECT_TRUE(accesso_ricordato(r, "anna", "segreta", {"chiara", campi[0]}));
    struct Caso {
        const char* nick;
        const char* password;
    };
    // The nickname and password are joined with ":", which no nickname holds.
    for (const Caso& c :
         {Caso{"anna", "segret"}, Caso{"anna", "segreta\n"}, Caso{"anna", "segretaa"}, Caso{"Anna", "segreta"},
          Caso{"anna:segreta", ""}, Caso{"", "anna:segreta"}, Caso{"anna", ""}})
        EXPECT_FALSE(accesso_ricordato(r, c.nick, c.password, campi)) << c.nick << " / " << c.password;
    // The field has changed (a new password written by the host) or is gone.
    for (const std::vector<std::string>& ora :
         {std::vector<std::string>{}, {"$y$j9T$altro$hash"}, {"$y$j9T$campo$di_ann"}, {"segreta"}})
        EXPECT_FALSE(accesso_ricordato(r, "anna", "segreta", ora)) << ora.size();
    // The digest is keyed: it is not the plain hash of the text.
    EXPECT_NE(r.impronta, sha256("anna:segreta\n" + campi[0]));
}
