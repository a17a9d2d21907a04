// The words the pages say about a world are made once: the page the server
// renders and the JSON the page's script polls carry the same state line,
// player lines and letters, outcome lines and, on the index, each world's
// line, escaped for each.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "indice.h"
#include "pagina_partita.h"
#include "testi.h"
#include "vista.h"

namespace {

bool contiene(const std::string& testo, const std::string& pezzo) { return testo.find(pezzo) != std::string::npos; }

// A reachable view of match 3, already seen and running, with no players and no outcomes. The
// tests start from it and change only what they are about.
web::Vista in_corso(int secondi) {
    web::Vista v;
    v.raggiungibile = true;
    v.mai_visto = false;
    v.partita.partita = 3;
    v.partita.secondi = secondi;
    v.partita.stato = protocol::StatoPartita::InCorso;
    return v;
}

// Both outputs are made from the same view and searched for the same words. These texts hold no
// character that needs escaping, so one literal serves for both.
TEST(WebTesti, TheStateLineIsTheSameOnThePageAndInTheJson) {
    struct Caso {
        const char* nome;
        web::Vista vista;
        const char* testo;
    };
    // Each special view differs from a working one by a single field. The last is a copy of the
    // one never seen with the server also out of reach, so the two waiting messages differ only by
    // raggiungibile.
    web::Vista finita = in_corso(40);
    finita.partita.stato = protocol::StatoPartita::Finita;
    web::Vista mai = in_corso(0);
    mai.mai_visto = true;
    web::Vista senza_server = mai;
    senza_server.raggiungibile = false;
    // Elapsed and remaining time add up to 120 seconds: 17 gives 0:17 and 1:43, which is 103
    // seconds. 130 is past the end and shows no clock.
    const Caso casi[] = {
        {"running", in_corso(17), "Partita 3 in corso: 0:17 trascorsi, 1:43 alla fine"},
        {"past the clock", in_corso(130), "Partita 3. Tempo scaduto: la partita finisce alla prossima mossa"},
        {"over", finita, "Partita 3 finita: la prossima mappa sta per arrivare"},
        {"no frame yet", mai, "In attesa della prima partita"},
        {"no server yet", senza_server, "In attesa del server di gioco"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        // The closing quote, like the closing tag in the page's check, makes the whole line match
        // and not only its beginning.
        EXPECT_TRUE(contiene(web::json_di(c.vista), std::string("\"testo_stato\":\"") + c.testo + "\""))
            << web::json_di(c.vista);
        EXPECT_TRUE(contiene(web::pagina_partita(c.vista), std::string("class=\"stato\">") + c.testo + "</p>"));
    }
}

TEST(WebTesti, PlayersAndOutcomesAreTheSameOnThePageAndInTheJson) {
    web::Vista v = in_corso(5);
    // The fifth value, given only for bruno, is what adds "assente" to his line; the first player
    // leaves it at its default.
    v.partita.giocatori = {{"a<b", 7, 12, 2}, {"bruno", 1, 1, 0, 9}};
    v.esiti = {{4, protocol::Modo::Tesoro, "bot-1", 3},
               {3, protocol::Modo::Tempo, "&", 2},
               {2, protocol::Modo::Nessuno, "", 0}};
    const std::string json = web::json_di(v);
    const std::string pagina = web::pagina_partita(v);
    struct Caso {
        std::string nel_json, nella_pagina;
    };
    const Caso casi[] = {
        {R"({"glifo":"A","testo":"a\u003cb, 2 indizi, [7][12]")",
         "<li><b class=\"glifo\">A</b> a&lt;b, 2 indizi, [7][12]</li>"},
        {R"({"glifo":"B","testo":"bruno, 0 indizi, [1][1], assente")",
         "<li><b class=\"glifo\">B</b> bruno, 0 indizi, [1][1], assente</li>"},
        {R"({"testo":"Partita 4: bot-1 ha trovato il tesoro")", "<li>Partita 4: bot-1 ha trovato il tesoro</li>"},
        {R"({"testo":"Partita 3: tempo scaduto, vince \u0026 con 2 indizi")",
         "<li>Partita 3: tempo scaduto, vince &amp; con 2 indizi</li>"},
        {R"({"testo":"Partita 2: tempo scaduto, nessun vincitore")",
         "<li>Partita 2: tempo scaduto, nessun vincitore</li>"},
    };
    for (const Caso& c : casi) {
        EXPECT_TRUE(contiene(json, c.nel_json)) << c.nel_json << "\n" << json;
        EXPECT_TRUE(contiene(pagina, c.nella_pagina)) << c.nella_pagina;
    }
}

TEST(WebTesti, EachWorldsLineIsTheSameOnTheIndexAndInItsJson) {
    auto su = std::make_shared<const web::Vista>(in_corso(17));
    web::Vista v_giu = in_corso(17);
    // Changed before the view is shared, since the index holds it through a pointer to const. The
    // match in it still runs, so only the lost feed can explain a different line.
    v_giu.raggiungibile = false;
    auto giu = std::make_shared<const web::Vista>(v_giu);
    const std::vector<web::VoceIndice> voci = {{"alfa", su}, {"beta", giu}};
    const std::string json = web::json_indice(voci);
    const std::string pagina = web::pagina_indice(voci);
    EXPECT_TRUE(
        contiene(json, R"("testo_stato":"Partita 3 in corso: 0:17 trascorsi, 1:43 alla fine","testo_giocatori":"0")"))
        << json;
    // A world out of reach shows neither its last clock nor a count: "-" keeps it apart from a
    // reachable world with 0 players.
    EXPECT_TRUE(contiene(json, R"("testo_stato":"server non raggiungibile","testo_giocatori":"-")")) << json;
    EXPECT_TRUE(contiene(pagina,
                         "<td class=\"stato\">Partita 3 in corso: 0:17 trascorsi, 1:43 alla fine</td>"
                         "<td class=\"quanti\">0</td>"));
    EXPECT_TRUE(contiene(pagina, "<td class=\"stato\">server non raggiungibile</td><td class=\"quanti\">-</td>"));
}

}  // namespace
