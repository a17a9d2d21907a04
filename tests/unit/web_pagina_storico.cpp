// The history page: the page numbers a query may ask for and the rows of
// its table.
#include <gtest/gtest.h>

#include <string>

#include "pagina_storico.h"
#include "storico_web.h"

namespace {

TEST(WebStorico, PageNumbersFromTheQuery) {
    struct Caso {
        const char* valore;
        std::size_t pagina;
    } casi[] = {{nullptr, 1}, {"", 1}, {"1", 1}, {"7", 7}, {"0", 1}, {"-3", 1}, {"3x", 1}, {"99999999999", 1}};
    for (const auto& c : casi) EXPECT_EQ(web::pagina_chiesta(c.valore), c.pagina) << (c.valore ? c.valore : "null");
}

// Each row: the match's number as the live page gives it, the date as a
// date, the winner, how, and the clues (all four for a treasure victory); a
// timestamp that is no date is shown as the log holds it, escaped.
TEST(WebStorico, RowsShowTheLivePagesNumberADateAndTheTreasureWinnersClues) {
    web::Quadro q;
    q.disponibile = true;
    q.partite = {{"2/1/2027 Ora :(23:9:42)", 11, storico::ModoVittoria::Tesoro, "anna", -1},
                 {"2/1/2027 Ora :(23:12:1)", 12, storico::ModoVittoria::Tempo, "bruno", 2},
                 {"<i>", 0, storico::ModoVittoria::Tempo, "carla", -1}};
    q.totale = 3;
    const std::string pagina = web::pagina_storico(q, 1);
    EXPECT_NE(
        pagina.find(
            "<tr><td>11</td><td><time datetime=\"2027-01-02T23:09:42\">02/01/2027 23:09</time></td>"
            "<td class=\"nick\"><a href=\"/giocatore/anna\">anna</a></td><td>tesoro</td><td>4</td><td class=\"rivedi\">-</td></tr>"),
        std::string::npos)
        << pagina;
    EXPECT_NE(
        pagina.find(
            "<tr><td>12</td><td><time datetime=\"2027-01-02T23:12:01\">02/01/2027 23:12</time></td>"
            "<td class=\"nick\"><a href=\"/giocatore/bruno\">bruno</a></td><td>tempo scaduto</td><td>2</td><td class=\"rivedi\">-</td></tr>"),
        std::string::npos)
        << pagina;
    EXPECT_NE(
        pagina.find(
            "<tr><td>?</td><td>&lt;i&gt;</td><td class=\"nick\"><a href=\"/giocatore/carla\">carla</a></td><td>tempo scaduto</td>"
            "<td>?</td><td class=\"rivedi\">-</td></tr>"),
        std::string::npos)
        << pagina;
    EXPECT_EQ(pagina.find("Ora :("), std::string::npos) << "no raw timestamp where a date could be read";
    EXPECT_NE(pagina.find("<th>Partita</th>"), std::string::npos);
}

}  // namespace
