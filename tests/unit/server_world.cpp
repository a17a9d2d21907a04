// The list operations of the shared world state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "world.h"

namespace {

std::vector<std::string> nicks(const utente* top) {
    std::vector<std::string> v;
    for (; top != nullptr; top = top->next) v.emplace_back(top->nick);
    return v;
}

class ListaUtenti : public ::testing::Test {
 protected:
    void TearDown() override { dealloca(lista); }
    void aggiungi(const char* nick, char punteggio = '0', int32_t pid = 0) {
        aggiungi_utente(&lista, nick, pid);
        lista->punteggio[0] = punteggio;
    }
    utente* lista = nullptr;
};

TEST_F(ListaUtenti, NewRecordsGoToTheHeadWithScoreZero) {
    aggiungi_utente(&lista, "anna", 7);
    aggiungi_utente(&lista, "bruno", 8);
    EXPECT_EQ(nicks(lista), (std::vector<std::string>{"bruno", "anna"}));
    EXPECT_EQ(lista->punteggio[0], '0');
    EXPECT_EQ(lista->x, 0);
    EXPECT_EQ(lista->y, 0);
    for (int k = 0; k < 4; ++k) AggiungiPunteggio(lista, "anna");
    EXPECT_EQ(lista->next->punteggio[0], '4');
}

TEST_F(ListaUtenti, NicknameComparisonsAreExactAndCaseSensitive) {
    aggiungi("Anna");
    EXPECT_EQ(TrovaGiaOnline("Anna", lista), 1);
    EXPECT_EQ(TrovaGiaOnline("anna", lista), 0);
    EXPECT_EQ(TrovaGiaOnline("Ann", lista), 0);
    EXPECT_EQ(TrovaGiaOnline("", lista), 0);
}

TEST_F(ListaUtenti, EliminaScollegatoRemovesOnlyTheFirstMatch) {
    aggiungi("c");
    aggiungi("b");
    aggiungi("a");
    utente* prima = lista;
    lista = EliminaScollegato(lista, "zeta");
    EXPECT_EQ(lista, prima);
    EXPECT_EQ(nicks(lista), (std::vector<std::string>{"a", "b", "c"}));
    lista = EliminaScollegato(lista, "a");
    EXPECT_EQ(nicks(lista), (std::vector<std::string>{"b", "c"}));
    lista = EliminaScollegato(lista, "c");
    EXPECT_EQ(nicks(lista), (std::vector<std::string>{"b"}));
}

TEST_F(ListaUtenti, GetNodeFindsByIdentityAndCoordinatesByNick) {
    aggiungi("a", '0', 11);
    aggiungi("b", '0', 22);
    EXPECT_STREQ(getNode(11, lista)->nick, "a");
    EXPECT_EQ(getNode(33, lista), nullptr);
    AggiungiCoordinate(lista, "a", 4, 7);
    AggiungiCoordinate(lista, "nessuno", 9, 9);
    EXPECT_EQ(getNode(11, lista)->x, 4);
    EXPECT_EQ(getNode(11, lista)->y, 7);
    EXPECT_EQ(getNode(22, lista)->x, 0);
}

TEST_F(ListaUtenti, TrovaMaggiorePrefersTheHighestThenTheNewest) {
    EXPECT_EQ(trovaMaggiore(nullptr), nullptr);
    struct Caso {
        std::vector<std::pair<const char*, char>> dal_piu_vecchio;
        const char* atteso;
    };
    const std::vector<Caso> casi = {
        {{{"vecchio", '0'}, {"nuovo", '0'}}, "nuovo"},
        {{{"vecchio", '1'}, {"nuovo", '1'}}, "nuovo"},
        {{{"vecchio", '2'}, {"nuovo", '1'}}, "vecchio"},
        {{{"a", '1'}, {"b", '3'}, {"c", '2'}}, "b"},
    };
    for (const Caso& caso : casi) {
        dealloca(lista);
        lista = nullptr;
        for (auto [nick, punti] : caso.dal_piu_vecchio) aggiungi(nick, punti);
        EXPECT_STREQ(trovaMaggiore(lista)->nick, caso.atteso);
    }
}

TEST(ListaIndizi, AppendsInOrderAndFindsByDigit) {
    indizio* lista = nullptr;
    for (int k = 0; k < 4; ++k) lista = aggiungi_indizio(lista, "testo", k, k + 1, '0' + k);
    std::string ordine;
    for (indizio* i = lista; i != nullptr; i = i->next) ordine += i->numero;
    EXPECT_EQ(ordine, "0123");
    ASSERT_NE(cercaIndizio(lista, '2'), nullptr);
    EXPECT_EQ(cercaIndizio(lista, '2'), lista->next->next);
    EXPECT_EQ(cercaIndizio(lista, '2')->y, 3);
    EXPECT_EQ(cercaIndizio(lista, '4'), nullptr);
    deallocaIndizi(lista);
}

TEST(ListaIndiziPresi, GiaPresoNeedsTheExactPair) {
    indizio_preso* lista = nullptr;
    lista = aggiungi_indizio_preso(lista, "anna", '0');
    lista = aggiungi_indizio_preso(lista, "bruno", '1');
    EXPECT_EQ(giaPreso(lista, "anna", '0'), 1);
    EXPECT_EQ(giaPreso(lista, "anna", '1'), 0);
    EXPECT_EQ(giaPreso(lista, "bruno", '0'), 0);
    EXPECT_EQ(giaPreso(lista, "Anna", '0'), 0);
    EXPECT_STREQ(lista->nick, "anna");
    dealloca_indizio_preso(lista);
}

TEST(Mappa, AccessOutsideTheCellsNeitherReadsNorWrites) {
    char copia[protocol::RIGHE][protocol::COLONNE];
    std::memset(mappa, ' ', sizeof mappa);
    std::memcpy(copia, mappa, sizeof mappa);
    for (auto [r, c] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {20, 0}, {0, 20}, {-128, 127}}) {
        EXPECT_EQ(cella(r, c), '\0');
        imposta_cella(r, c, 'O');
    }
    EXPECT_EQ(std::memcmp(copia, mappa, sizeof mappa), 0);
    imposta_cella(19, 19, 'O');
    EXPECT_EQ(cella(19, 19), 'O');
}

TEST(CopiaLimitata, CutsAndTerminates) {
    char buf[4];
    copia_limitata(buf, sizeof buf, "abcdef");
    EXPECT_STREQ(buf, "abc");
    copia_limitata(buf, sizeof buf, "");
    EXPECT_STREQ(buf, "");
}

}  // namespace
