// The list operations of the shared world state.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "world.h"

namespace {

// Nicknames from head to tail. New records go to the head, so a test that adds anna and then bruno
// reads back bruno, anna.
std::vector<std::string> nicks(const utente* top) {
    std::vector<std::string> v;
    for (; top != nullptr; top = top->next) v.emplace_back(top->nick);
    return v;
}

// Holds one player list per test. TearDown frees whatever lista points to at that moment, so a
// test that removes records must store the returned head back in lista.
class ListaUtenti : public ::testing::Test {
 protected:
    void TearDown() override { dealloca(lista); }
    // The score is written into the head straight after the insertion, which works because
    // aggiungi_utente puts the new record there.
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
    // Four points take anna's digit from '0' to '4'. She is the second record by now, so the
    // search has to go past bruno at the head.
    for (int k = 0; k < 4; ++k) AggiungiPunteggio(lista, "anna");
    EXPECT_EQ(lista->next->punteggio[0], '4');
}

TEST_F(ListaUtenti, NicknameComparisonsAreExactAndCaseSensitive) {
    aggiungi("Anna");
    EXPECT_EQ(TrovaGiaOnline("Anna", lista), 1);
    // Wrong case, a prefix and the empty string must all miss: a comparison limited to the length
    // of the searched name would accept the last two.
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
    // Removing the head makes b the new start, known through the return value; removing c
    // afterwards takes the last record, so the link of b must become null.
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
        // Pairs of nickname and score, oldest first. They are added in this order, so the last
        // pair ends up at the head.
        std::vector<std::pair<const char*, char>> dal_piu_vecchio;
        const char* atteso;
    };
    // Equal scores go to the record nearer the head, while a higher score wins from wherever it
    // stands: with 1, 3, 2 the middle record b is chosen.
    const std::vector<Caso> casi = {
        {{{"vecchio", '0'}, {"nuovo", '0'}}, "nuovo"},
        {{{"vecchio", '1'}, {"nuovo", '1'}}, "nuovo"},
        {{{"vecchio", '2'}, {"nuovo", '1'}}, "vecchio"},
        {{{"a", '1'}, {"b", '3'}, {"c", '2'}}, "b"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.atteso);
        // Frees the previous case's list and clears the pointer, otherwise the next aggiungi would
        // link its record to freed memory. In the first round lista is still null.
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
    // Blanks everywhere, so the '\0' that cella gives for a position outside cannot be the content
    // of a real cell.
    std::memset(mappa, ' ', sizeof mappa);
    std::memcpy(copia, mappa, sizeof mappa);
    for (auto [r, c] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {20, 0}, {0, 20}, {-128, 127}}) {
        SCOPED_TRACE(testing::Message() << "[" << r << "][" << c << "]");
        EXPECT_EQ(cella(r, c), '\0');
        imposta_cella(r, c, 'O');
    }
    // The whole map is compared because an unchecked write need not leave the array: with columns
    // 0 to 19, [0][20] is the same memory as [1][0].
    EXPECT_EQ(std::memcmp(copia, mappa, sizeof mappa), 0);
    imposta_cella(19, 19, 'O');
    EXPECT_EQ(cella(19, 19), 'O');
}

TEST(CopiaLimitata, CutsAndTerminates) {
    // Room for three characters and the terminator, so abcdef is cut to abc.
    char buf[4];
    copia_limitata(buf, sizeof buf, "abcdef");
    EXPECT_STREQ(buf, "abc");
    copia_limitata(buf, sizeof buf, "");
    EXPECT_STREQ(buf, "");
}

}  // namespace

namespace {

// Runs fn on a thread whose stack is far too small for one frame per record
// of the lists below: a list operation that recursed would overflow it.
void su_stack_piccolo(const std::function<void()>& fn) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    // 256 KiB shared among 100000 records is about 2.6 bytes each, less than a call frame needs.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    pthread_t t;
    // pthread_create takes a plain function pointer, which a lambda without captures converts to;
    // fn itself travels through the void pointer.
    auto corpo = [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&t, &attr, corpo, const_cast<std::function<void()>*>(&fn)), 0);
    pthread_attr_destroy(&attr);
    // Waiting here keeps fn, and the variables it captures by reference, alive while the thread
    // uses them.
    pthread_join(t, nullptr);
}

constexpr int kRecordLunghi = 100000;

template <typename T>
std::size_t lunghezza(const T* top) {
    std::size_t n = 0;
    for (; top != nullptr; top = top->next) ++n;
    return n;
}

// A taken-clue list of kRecordLunghi records ("p0", '0'), ("p1", '0'), ...
// built by hand, so the set-up does not depend on the operations under test.
indizio_preso* presi_lunghi() {
    indizio_preso* top = nullptr;
    // coda points to the link to fill next, at first top itself, so appending needs neither a walk
    // nor a special case for the first record.
    indizio_preso** coda = &top;
    for (int k = 0; k < kRecordLunghi; ++k) {
        auto* p = static_cast<indizio_preso*>(std::calloc(1, sizeof(indizio_preso)));
        std::snprintf(p->nick, sizeof p->nick, "p%d", k);
        p->numero = '0';
        *coda = p;
        coda = &p->next;
    }
    return top;
}

}  // namespace

TEST(ListeLunghe, PlayerListOperationsKeepOrderAndResults) {
    utente* lista = nullptr;
    // u0 gets identity 1 and ends up last; u99999 is the head.
    for (int k = 0; k < kRecordLunghi; ++k) aggiungi_utente(&lista, ("u" + std::to_string(k)).c_str(), k + 1);
    su_stack_piccolo([&] {
        // The oldest login is the last record: every walk goes the whole way.
        EXPECT_EQ(TrovaGiaOnline("u0", lista), 1);
        EXPECT_EQ(TrovaGiaOnline("nessuno", lista), 0);
        ASSERT_NE(getNode(1, lista), nullptr);
        EXPECT_STREQ(getNode(1, lista)->nick, "u0");
        EXPECT_EQ(getNode(-5, lista), nullptr);
        AggiungiCoordinate(lista, "u0", 7, 8);
        // One point is enough to beat all the zeros, so trovaMaggiore must reach the last record
        // to return u0.
        AggiungiPunteggio(lista, "u0");
        EXPECT_EQ(getNode(1, lista)->x, 7);
        EXPECT_EQ(getNode(1, lista)->y, 8);
        EXPECT_EQ(getNode(1, lista)->punteggio[0], '1');
        EXPECT_STREQ(trovaMaggiore(lista)->nick, "u0");

        utente* testa = lista;
        lista = EliminaScollegato(lista, "nessuno");
        EXPECT_EQ(lista, testa);
        EXPECT_EQ(lunghezza(lista), static_cast<std::size_t>(kRecordLunghi));
        // u0 is the last record and u50000 lies in the middle, so the head must stay the same
        // through both removals.
        lista = EliminaScollegato(lista, "u0");
        lista = EliminaScollegato(lista, "u50000");
        EXPECT_EQ(lista, testa);
        EXPECT_EQ(lunghezza(lista), static_cast<std::size_t>(kRecordLunghi - 2));
        EXPECT_EQ(TrovaGiaOnline("u0", lista), 0);
        EXPECT_EQ(TrovaGiaOnline("u50000", lista), 0);
    });
    // Newest first, with the two removed records missing and nothing else moved.
    int atteso = kRecordLunghi - 1;
    bool in_ordine = true;
    // Counts down from 99999. After u50001 the step gives 50000, which the body lowers to 49999;
    // after u1, the last one left, the step gives 0. A surviving u0 would end at -1.
    for (const utente* u = lista; u != nullptr; u = u->next, --atteso) {
        if (atteso == 50000) --atteso;
        in_ordine = in_ordine && std::string(u->nick) == "u" + std::to_string(atteso);
    }
    EXPECT_TRUE(in_ordine);
    EXPECT_EQ(atteso, 0);
    dealloca(lista);
}

TEST(ListeLunghe, TakenCluesAppendAtTheTailAndAreFound) {
    indizio_preso* lista = presi_lunghi();
    su_stack_piccolo([&] {
        EXPECT_EQ(giaPreso(lista, "p99999", '0'), 1);
        EXPECT_EQ(giaPreso(lista, "p99999", '1'), 0);
        EXPECT_EQ(giaPreso(lista, "nessuno", '0'), 0);
        indizio_preso* testa = lista;
        lista = aggiungi_indizio_preso(lista, "ultimo", '3');
        EXPECT_EQ(lista, testa);
        EXPECT_EQ(giaPreso(lista, "ultimo", '3'), 1);
    });
    const indizio_preso* ultimo = lista;
    while (ultimo->next != nullptr) ultimo = ultimo->next;
    EXPECT_STREQ(ultimo->nick, "ultimo");
    EXPECT_EQ(lunghezza(lista), static_cast<std::size_t>(kRecordLunghi + 1));
    dealloca_indizio_preso(lista);
    su_stack_piccolo([] {
        indizio_preso* vuota = aggiungi_indizio_preso(nullptr, "primo", '0');
        EXPECT_STREQ(vuota->nick, "primo");
        EXPECT_EQ(vuota->next, nullptr);
        dealloca_indizio_preso(vuota);
    });
}

TEST(ListeLunghe, ClueListAppendsAtTheTailAndIsSearched) {
    indizio* lista = nullptr;
    indizio** coda = &lista;
    for (int k = 0; k < kRecordLunghi; ++k) {
        auto* i = static_cast<indizio*>(std::calloc(1, sizeof(indizio)));
        // No record holds '3', so the first search runs to the end and the later one can find just
        // the appended clue.
        i->numero = '0';
        *coda = i;
        coda = &i->next;
    }
    su_stack_piccolo([&] {
        EXPECT_EQ(cercaIndizio(lista, '3'), nullptr);
        indizio* testa = lista;
        lista = aggiungi_indizio(lista, "in fondo", 4, 5, '3');
        EXPECT_EQ(lista, testa);
        indizio* trovato = cercaIndizio(lista, '3');
        ASSERT_NE(trovato, nullptr);
        EXPECT_STREQ(trovato->messaggio, "in fondo");
        EXPECT_EQ(trovato->next, nullptr);
    });
    EXPECT_EQ(lunghezza(lista), static_cast<std::size_t>(kRecordLunghi + 1));
    deallocaIndizi(lista);
}
