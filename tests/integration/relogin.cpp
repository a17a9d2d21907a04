// The automatic login after a match: the request that comes right after the
// next-match signal, with the nickname and password the connection logged in
// with, is accepted without a new password verification. The account file
// is emptied before it, so a login that looked at it would be refused.
#include <fstream>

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

TEST(Relogin, RightAfterTheNextMatchSignalTheSameCredentialsNeedNoVerification) {
    ServerProcess server;
    GiocatoreDiProva vincitore, stesso, sbagliato, altro_nome, prima_altro;
    ASSERT_TRUE(entra(server.port(), vincitore, "vincitore", "pw-v"));
    ASSERT_TRUE(entra(server.port(), stesso, "stesso", "pw-s"));
    ASSERT_TRUE(entra(server.port(), sbagliato, "sbagliato", "pw-b"));
    ASSERT_TRUE(entra(server.port(), altro_nome, "altro_nome", "pw-a"));
    ASSERT_TRUE(entra(server.port(), prima_altro, "prima_altro", "pw-p"));
    finisci_la_partita(server, vincitore, {&stesso, &sbagliato, &altro_nome, &prima_altro});

    std::ofstream(server.dir() + "/utenti.txt", std::ios::trunc).flush();
    ASSERT_EQ(server.accounts(), "");

    // The same nickname and password: in, though no account line is left.
    EXPECT_TRUE(accedi(vincitore));
    EXPECT_TRUE(accedi(stesso));
    // Another password, or another nickname with this connection's password,
    // is an ordinary login, checked against the (now empty) account file.
    EXPECT_EQ(sbagliato->login("sbagliato", "pw-s"), 'n');
    EXPECT_EQ(altro_nome->login("stesso2", "pw-a"), 'n');
    // Only the request right after the signal counts: after a registration
    // the login is an ordinary one again.
    EXPECT_EQ(prima_altro->registra("registrato_dopo", "x"), 'y');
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
