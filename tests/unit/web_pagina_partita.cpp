// The live page of a match: never a cell of a running match's map, the
// clock past its end, players and outcomes in the game's words.
#include <gtest/gtest.h>

#include <string>

#include "pagina_partita.h"
#include "vista.h"

namespace {

protocol::Istantanea con_mappa(protocol::StatoPartita stato) {
    protocol::Istantanea s;
    s.partita = 5;
    s.stato = stato;
    s.giocatori = {{"alice", 0, 1, 0}};
    s.mappa.assign(protocol::RIGHE, std::string(protocol::COLONNE, '.'));
    s.mappa[0][2] = '#';
    s.mappa[0][3] = '1';
    s.mappa[0][4] = '@';
    return s;
}

TEST(WebPaginaPartita, ARunningMatchShowsNoCellOfItsMapEvenIfOneCame) {
    web::Vista v;
    v.raggiungibile = true;
    v.partita = con_mappa(protocol::StatoPartita::InCorso);
    std::string pagina = web::pagina_partita(v);
    EXPECT_NE(pagina.find("<td class=\"g\" title=\"alice\">A</td>"), std::string::npos);
    EXPECT_EQ(pagina.find("class=\"o\""), std::string::npos);
    EXPECT_EQ(pagina.find("class=\"i\""), std::string::npos);
    EXPECT_EQ(pagina.find("class=\"t\""), std::string::npos);
    EXPECT_NE(pagina.find("id=\"avviso\" class=\"avviso\" hidden"), std::string::npos);

    v.partita = con_mappa(protocol::StatoPartita::Finita);
    pagina = web::pagina_partita(v);
    EXPECT_NE(pagina.find("<td class=\"o\">#</td><td class=\"i\">1</td><td class=\"t\">@</td>"), std::string::npos);
}

// The clock stops at the end of the match's time and the match ends at the
// next move: the page says so instead of a clock stuck at 0:00.
TEST(WebPaginaPartita, PastTheClocksEndThePageSaysTheNextMoveEndsTheMatch) {
    struct Caso {
        int secondi;
        const char* testo;
    };
    for (const Caso caso : {Caso{119, "Partita 5 in corso: 1:59 trascorsi, 0:01 alla fine"},
                            Caso{120, "Partita 5. Tempo scaduto: la partita finisce alla prossima mossa"},
                            Caso{150, "Partita 5. Tempo scaduto: la partita finisce alla prossima mossa"}}) {
        web::Vista v;
        v.raggiungibile = true;
        v.partita = con_mappa(protocol::StatoPartita::InCorso);
        v.mai_visto = false;
        v.partita.secondi = caso.secondi;
        const std::string pagina = web::pagina_partita(v);
        EXPECT_NE(pagina.find(caso.testo), std::string::npos) << caso.secondi;
        EXPECT_EQ(pagina.find("0:00 alla fine"), std::string::npos) << caso.secondi;
    }
}

TEST(WebPaginaPartita, PlayersAndOutcomesAreWrittenAsInTheGame) {
    EXPECT_EQ(web::descrizione_giocatore({"a<b", 7, 12, 2}), "a&lt;b, 2 indizi, [7][12]");
    EXPECT_EQ(web::descrizione_esito({4, protocol::Modo::Tesoro, "bot-1", 3}), "Partita 4: bot-1 ha trovato il tesoro");
    EXPECT_EQ(web::descrizione_esito({4, protocol::Modo::Tempo, "&", 2}),
              "Partita 4: tempo scaduto, vince &amp; con 2 indizi");
    EXPECT_EQ(web::descrizione_esito({4, protocol::Modo::Nessuno, "", 0}),
              "Partita 4: tempo scaduto, nessun vincitore");
    EXPECT_EQ(web::glifo(0), "A");
    EXPECT_EQ(web::glifo(26), "a");
    EXPECT_EQ(web::glifo(60), "*");
}

}  // namespace
