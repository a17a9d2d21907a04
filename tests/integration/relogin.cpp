// The automatic login after a match: the request that comes right after the
// next-match signal, with the nickname and password the connection logged in
// with, is accepted without a new password verification while the account's
// line in utenti.txt is the one they were verified against. A host who
// changes or removes the line in the pause between matches shuts the player
// out at once.
#include <fstream>
#include <map>
#include <sstream>

#include "match_helpers.h"

using namespace testsupport;

namespace {

// Ends a match with the winner following the chain and the others making a
// move, then waits for everyone's next-match signal.
void finisci_la_partita(const ServerProcess& server, GiocatoreDiProva& vincitore,
                        const std::vector<GiocatoreDiProva*>& altri) {
    const MapDump map = mappa_corrente(server);
    ASSERT_TRUE(map.ok);
    std::string answer;
    ASSERT_TRUE(segui_la_catena(vincitore, map, &answer));
    ASSERT_EQ(answer, "v");
    for (GiocatoreDiProva* g : altri) ASSERT_EQ(g->conn->move('w', g->r, g->c), "f") << g->nick;
    ASSERT_TRUE(aspetta_prossima(vincitore, 20s));
    for (GiocatoreDiProva* g : altri) ASSERT_TRUE(aspetta_prossima(*g, 20s)) << g->nick;
}

}  // namespace

// The account file with each line of the nicknames in cambia replaced by
// its new text (an empty text removes the line), the others kept as they are.
void riscrivi_account(const ServerProcess& server, const std::map<std::string, std::string>& cambia) {
    std::istringstream prima(server.accounts());
    std::string dopo, riga;
    while (std::getline(prima, riga)) {
        const std::string nick = riga.substr(0, riga.find(':'));
        auto it = cambia.find(nick);
        if (it == cambia.end()) dopo += riga + "\n";
        else if (!it->second.empty()) dopo += it->second + "\n";
    }
    // A hand-added account too: the file changed, these lines did not.
    dopo += "aggiunto_a_mano:pw\n";
    std::ofstream(server.dir() + "/utenti.txt", std::ios::trunc | std::ios::binary) << dopo;
}

TEST(Relogin, RightAfterTheNextMatchSignalTheSameCredentialsAndLineNeedNoVerification) {
    ServerProcess server;
    GiocatoreDiProva vincitore, stesso, sbagliato, altro_nome, prima_altro, cambiato, tolto;
    ASSERT_TRUE(entra(server.port(), vincitore, "vincitore", "pw-v"));
    ASSERT_TRUE(entra(server.port(), stesso, "stesso", "pw-s"));
    ASSERT_TRUE(entra(server.port(), sbagliato, "sbagliato", "pw-b"));
    ASSERT_TRUE(entra(server.port(), altro_nome, "altro_nome", "pw-a"));
    ASSERT_TRUE(entra(server.port(), prima_altro, "prima_altro", "pw-p"));
    ASSERT_TRUE(entra(server.port(), cambiato, "cambiato", "pw-c"));
    ASSERT_TRUE(entra(server.port(), tolto, "tolto", "pw-t"));
    finisci_la_partita(server, vincitore, {&stesso, &sbagliato, &altro_nome, &prima_altro, &cambiato, &tolto});

    // In the pause the host gives one player a new password and removes another.
    riscrivi_account(server, {{"cambiato", "cambiato:nuova"}, {"tolto", ""}});

    // The same nickname and password, and their line unchanged: in.
    EXPECT_TRUE(accedi(vincitore));
    EXPECT_TRUE(accedi(stesso));
    // The line changed or gone: checked against the file, so the old
    // password is refused and the new one logs in.
    EXPECT_EQ(cambiato->login("cambiato", "pw-c"), 'n');
    EXPECT_EQ(tolto->login("tolto", "pw-t"), 'n');
    cambiato.pwd = "nuova";
    EXPECT_TRUE(accedi(cambiato));
    // Another password, or another nickname with this connection's password,
    // is an ordinary login, checked against the account file.
    EXPECT_EQ(sbagliato->login("sbagliato", "pw-s"), 'n');
    EXPECT_EQ(altro_nome->login("stesso2", "pw-a"), 'n');
    // Only the request right after the signal counts: after a registration
    // the login is an ordinary one again, and with the file emptied it fails.
    EXPECT_EQ(prima_altro->registra("registrato_dopo", "x"), 'y');
    std::ofstream(server.dir() + "/utenti.txt", std::ios::trunc).flush();
    EXPECT_EQ(prima_altro->login("prima_altro", "pw-p"), 'n');
    EXPECT_EQ(count_of(server.log(), "L'utente vincitore si e' connesso"), 2);
}

TEST(Relogin, AFreshConnectionNeverLogsInWithoutTheAccountFile) {
    ServerProcess server;
    GiocatoreDiProva vincitore, altro;
    ASSERT_TRUE(entra(server.port(), vincitore, "vincitore", "pw-v"));
    ASSERT_TRUE(entra(server.port(), altro, "altro", "pw-a"));
    finisci_la_partita(server, vincitore, {&altro});
    std::ofstream(server.dir() + "/utenti.txt", std::ios::trunc).flush();
    // The digest belongs to the connection: the same credentials on a new
    // one after the signal are checked against the file.
    altro.conn = std::make_unique<ProtocolClient>(server.port());
    EXPECT_EQ(altro->login("altro", "pw-a"), 'n');
}

// Only the request right after the next-match signal can be the automatic
// login: a later login with the same credentials, its line unchanged, is an
// ordinary one. The players' address has used up its refused logins for the
// minute, which holds back every ordinary login from it, so the two tell
// apart without touching the account file.
TEST(Relogin, OnlyTheRequestRightAfterTheSignalIsTheAutomaticLogin) {
    ServerProcess server;
    GiocatoreDiProva vincitore, subito, dopo;
    ASSERT_TRUE(entra(server.port(), vincitore, "vincitore", "pw-v", "127.0.0.3"));
    ASSERT_TRUE(entra(server.port(), subito, "subito", "pw-s", "127.0.0.2"));
    ASSERT_TRUE(entra(server.port(), dopo, "dopo", "pw-d", "127.0.0.2"));
    ProtocolClient tentativi(server.port(), "127.0.0.2");
    for (int i = 0; i < 10; ++i) ASSERT_EQ(tentativi.login("nessuno" + std::to_string(i), "x"), 'n') << i;
    finisci_la_partita(server, vincitore, {&subito, &dopo});

    EXPECT_TRUE(accedi(subito)) << "right after the signal";
    EXPECT_EQ(dopo->registra("registrato_dopo", "x"), 'y');
    EXPECT_EQ(dopo->login("dopo", "pw-d"), 'n') << "after another request: held back with its address";
    const std::string log = server.log();
    EXPECT_EQ(count_of(log, "L'utente subito si e' connesso"), 2);
    EXPECT_EQ(count_of(log, "L'utente dopo si e' connesso"), 1);
}
