// The pieces of tesoro-web's pages: escaping of outside text for HTML and
// JSON, the live page never drawing a secret of a running match, the page
// numbers a query may ask for, and the dates of the history.
#include <gtest/gtest.h>

#include "pagina_partita.h"
#include "pagina_storico.h"
#include "storico_web.h"
#include "testo.h"
#include "vista.h"

namespace {

// A bad sequence is replaced byte by byte and not as a whole: the three bytes of the surrogate
// give three U+FFFD (ef bf bd), the two of the cut sequence give two. Control characters, the
// newline included, are replaced in the same way, while valid multi-byte text such as "città"
// passes unchanged.
TEST(WebTesto, HtmlEscapesMarkupQuotesAndBadBytes) {
    struct Caso {
        // In the table the expected text after "a" is split in two literals because b is a hex
        // digit: written together, "\xbdb" would be read as one escape.
        std::string dentro, fuori;
    } casi[] = {
        {"alice", "alice"},
        {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
        {"a\"b'c&d", "a&quot;b&#39;c&amp;d"},
        {"città", "città"},
        {"\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd"},                  // not UTF-8
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // an overlong '/'
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
        {"a\nb\x01",
         "a\xef\xbf\xbd"
         "b\xef\xbf\xbd"},
        {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"},  // cut short
    };
    for (const auto& c : casi) EXPECT_EQ(web::html(c.dentro), c.fuori) << c.dentro;
}

TEST(WebTesto, JsonStringsAreValidAndNeverMarkup) {
    struct Caso {
        std::string dentro, fuori;
    } casi[] = {
        {"alice", R"("alice")"},
        {"<b>&", R"("\u003cb\u003e\u0026")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\n\t\x7f", R"("\u000a\u0009\u007f")"},
        {"\xff"
         "x",
         R"("\ufffdx")"},
        {"città", "\"città\""},
    };
    for (const auto& c : casi) {
        // A new string for each case, so the comparison can see nothing left by the case before.
        std::string out;
        web::json(out, c.dentro);
        EXPECT_EQ(out, c.fuori) << c.dentro;
    }
}

// A snapshot of match 5 in the given state, with alice on [0][1] with no clues and, right beside
// her, one cell of each kind the page draws only at the end. The map is filled whatever the state,
// which is what lets the tests compare a running match with a finished one.
protocol::Istantanea con_mappa(protocol::StatoPartita stato) {
    protocol::Istantanea s;
    s.partita = 5;
    s.stato = stato;
    s.giocatori = {{"alice", 0, 1, 0}};
    // All the rows must exist at full width before the single cells below are written by index.
    s.mappa.assign(protocol::RIGHE, std::string(protocol::COLONNE, '.'));
    s.mappa[0][2] = '#';
    s.mappa[0][3] = '1';
    s.mappa[0][4] = '@';
    return s;
}

// The view holds the map's marks while the match runs, so their absence from the page must come
// from the drawing and not from a lack of data.
TEST(WebPaginaPartita, ARunningMatchShowsNoCellOfItsMapEvenIfOneCame) {
    web::Vista v;
    v.raggiungibile = true;
    v.partita = con_mappa(protocol::StatoPartita::InCorso);
    std::string pagina = web::pagina_partita(v);
    // The player is still drawn: the first one gets the letter A, with the nick as the cell's
    // title.
    EXPECT_NE(pagina.find("<td class=\"g\" title=\"alice\">A</td>"), std::string::npos);
    // The classes o, i and t are those that the finished match below gives to '#', '1' and '@'.
    // The search covers the whole page, so none of them may appear elsewhere in it either, in this
    // exact form.
    EXPECT_EQ(pagina.find("class=\"o\""), std::string::npos);
    EXPECT_EQ(pagina.find("class=\"i\""), std::string::npos);
    EXPECT_EQ(pagina.find("class=\"t\""), std::string::npos);
    // The notice is in the page even while the feed is reachable, but hidden.
    EXPECT_NE(pagina.find("id=\"avviso\" class=\"avviso\" hidden"), std::string::npos);

    // The same map with only the state changed: now the three cells must appear, side by side as
    // in columns 2 to 4. Without this half, a page that drew no map at all would pass.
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
    // The cases stand on both sides of the limit of 120 seconds: 119 leaves 0:01, 120 is already
    // past the end, and 150 reads the same as 120.
    for (const Caso caso : {Caso{119, "Partita 5 in corso: 1:59 trascorsi, 0:01 alla fine"},
                            Caso{120, "Partita 5. Tempo scaduto: la partita finisce alla prossima mossa"},
                            Caso{150, "Partita 5. Tempo scaduto: la partita finisce alla prossima mossa"}}) {
        web::Vista v;
        v.raggiungibile = true;
        v.partita = con_mappa(protocol::StatoPartita::InCorso);
        // With mai_visto true the state line would speak of waiting for the first match, and not
        // of the clock.
        v.mai_visto = false;
        v.partita.secondi = caso.secondi;
        const std::string pagina = web::pagina_partita(v);
        EXPECT_NE(pagina.find(caso.testo), std::string::npos) << caso.secondi;
        EXPECT_EQ(pagina.find("0:00 alla fine"), std::string::npos) << caso.secondi;
    }
}

// A player's values are nick, row, column and clues, but the text puts the clues before the cell:
// 7, 12, 2 gives "2 indizi, [7][12]". Both descriptions come back already escaped for HTML, so
// escaping them again would show the entities as text.
TEST(WebPaginaPartita, PlayersAndOutcomesAreWrittenAsInTheGame) {
    EXPECT_EQ(web::descrizione_giocatore({"a<b", 7, 12, 2}), "a&lt;b, 2 indizi, [7][12]");
    // A treasure victory leaves the number of clues out of its line; a victory on time states it.
    EXPECT_EQ(web::descrizione_esito({4, protocol::Modo::Tesoro, "bot-1", 3}), "Partita 4: bot-1 ha trovato il tesoro");
    EXPECT_EQ(web::descrizione_esito({4, protocol::Modo::Tempo, "&", 2}),
              "Partita 4: tempo scaduto, vince &amp; con 2 indizi");
    EXPECT_EQ(web::descrizione_esito({4, protocol::Modo::Nessuno, "", 0}),
              "Partita 4: tempo scaduto, nessun vincitore");
    EXPECT_EQ(web::glifo(0), "A");
    // Letters go by the player's index: 0 to 25 are capitals, so 26 starts the small ones. Index
    // 60 is beyond both alphabets, 52 letters in all, and gets a star.
    EXPECT_EQ(web::glifo(26), "a");
    EXPECT_EQ(web::glifo(60), "*");
}

TEST(WebVetrina, OutcomesAreKeptOncePerMatchNewestFirstAndBounded) {
    web::Vetrina vetrina;
    // A view can be asked for before any frame has come: it exists and says the feed is not
    // reachable.
    EXPECT_FALSE(vetrina.attuale()->raggiungibile);
    for (long p = 1; p <= 8; ++p) {
        protocol::Istantanea s;
        s.esito = protocol::EsitoFeed{p, protocol::Modo::Tesoro, "n" + std::to_string(p), 3};
        vetrina.nuovo_frame(s);
        vetrina.nuovo_frame(s);  // the same outcome in the next frame
    }
    auto v = vetrina.attuale();
    // An assertion that stops the test, since front() and back() on an empty list are undefined.
    // Of matches 1 to 8 the newest five stay, 8 down to 4, so the checks below also fix the bound
    // at five.
    ASSERT_EQ(v->esiti.size(), web::ESITI_MOSTRATI);
    EXPECT_EQ(v->esiti.front().partita, 8);
    EXPECT_EQ(v->esiti.back().partita, 4);
    EXPECT_TRUE(v->raggiungibile);
    // The number is copied before the loss: the version must grow even though no frame came, and
    // the view's ready-made JSON must tell the loss too.
    long prima = v->versione;
    vetrina.feed_perso();
    EXPECT_FALSE(vetrina.attuale()->raggiungibile);
    EXPECT_GT(vetrina.attuale()->versione, prima);
    EXPECT_NE(vetrina.attuale()->json.find("\"raggiungibile\":false"), std::string::npos);
}

// After a restart of the server its matches are numbered from 1 again: the
// outcome of the new run's match 1 is a new one, and a frame of the same run
// seen again (the feed connected anew) adds nothing.
TEST(WebVetrina, AnOutcomeOfANewRunOfTheServerIsNewWhateverItsNumber) {
    web::Vetrina vetrina;
    // The number stays 1 while the run's name changes, so keeping outcomes by match number alone
    // would take bob's for a repeat of alice's.
    auto frame = [&](const char* avvio, long partita, const char* chi) {
        protocol::Istantanea s;
        s.avvio = avvio;
        s.esito = protocol::EsitoFeed{partita, protocol::Modo::Tesoro, chi, 4};
        vetrina.nuovo_frame(s);
    };
    frame("primo", 1, "alice");
    frame("primo", 1, "alice");
    vetrina.feed_perso();
    frame("secondo", 1, "bob");
    frame("secondo", 1, "bob");
    auto v = vetrina.attuale();
    // Four frames, two outcomes: each run's repeat is dropped, and losing the feed between the
    // runs does not empty the list.
    ASSERT_EQ(v->esiti.size(), 2u);
    EXPECT_EQ(v->esiti[0].vincitore, "bob");
    EXPECT_EQ(v->esiti[1].vincitore, "alice");
}

// Whatever is not a plain positive number within bounds falls back to page 1, a number with a tail
// ("3x") included. The last value would fit a 64-bit size_t, yet it must not come back as it is.
TEST(WebStorico, PageNumbersFromTheQuery) {
    struct Caso {
        const char* valore;
        std::size_t pagina;
    } casi[] = {{nullptr, 1}, {"", 1}, {"1", 1}, {"7", 7}, {"0", 1}, {"-3", 1}, {"3x", 1}, {"99999999999", 1}};
    // A null pointer must not be streamed as a C string, hence the word in its place.
    for (const auto& c : casi) EXPECT_EQ(web::pagina_chiesta(c.valore), c.pagina) << (c.valore ? c.valore : "null");
}

TEST(WebStorico, DaysFromLogTimestamps) {
    EXPECT_EQ(web::giorno_di("25/12/2026 Ora :(17:5:3)"), "2026-12-25");
    EXPECT_EQ(web::giorno_di("1/2/2027 Ora :(0:0:0)"), "2027-02-01");
    EXPECT_EQ(web::giorno_di(""), "");
    EXPECT_EQ(web::giorno_di("32/1/2026"), "");
    EXPECT_EQ(web::giorno_di("x/1/2026"), "");
}

}  // namespace

namespace {

// The two forms succeed or fail together: a timestamp that cannot be read whole leaves both empty,
// even when its day alone is good, as with a missing time or a missing closing bracket.
TEST(WebStorico, DatesAsPeopleWriteThemAndAsMachinesReadThem) {
    struct Caso {
        const char* log;
        const char* testo;
        const char* iso;
    };
    for (const Caso c :
         {Caso{"2/1/2027 Ora :(23:9:42)", "02/01/2027 23:09", "2027-01-02T23:09:42"},
          Caso{"31/12/2026 Ora :(0:0:0)", "31/12/2026 00:00", "2026-12-31T00:00:00"}, Caso{"", "", ""},
          Caso{"2/1/2027", "", ""}, Caso{"2/1/2027 Ora :(25:0:0)", "", ""}, Caso{"2/13/2027 Ora :(1:2:3)", "", ""},
          Caso{"2/1/2027 Ora :(1:2:3", "", ""}, Caso{"<b>/1/2027 Ora :(1:2:3)", "", ""}}) {
        const web::DataOra d = web::data_ora_di(c.log);
        EXPECT_EQ(d.testo, c.testo) << c.log;
        EXPECT_EQ(d.iso, c.iso) << c.log;
    }
}

// Each row: the match's number as the live page gives it, the date as a
// date, the winner, how, and the clues (all four for a treasure victory); a
// timestamp that is no date is shown as the log holds it, escaped.
TEST(WebStorico, RowsShowTheLivePagesNumberADateAndTheTreasureWinnersClues) {
    web::Quadro q;
    q.disponibile = true;
    // Zero as match number and -1 as clues stand for "not known" and are shown as "?". The
    // exception is anna's -1: a treasure victory shows 4 whatever the record holds.
    q.partite = {{"2/1/2027 Ora :(23:9:42)", 11, storico::ModoVittoria::Tesoro, "anna", -1},
                 {"2/1/2027 Ora :(23:12:1)", 12, storico::ModoVittoria::Tempo, "bruno", 2},
                 {"<i>", 0, storico::ModoVittoria::Tempo, "carla", -1}};
    q.totale = 3;
    const std::string pagina = web::pagina_storico(q, 1);
    EXPECT_NE(pagina.find("<tr><td>11</td><td><time datetime=\"2027-01-02T23:09:42\">02/01/2027 23:09</time></td>"
                          "<td class=\"nick\">anna</td><td>tesoro</td><td>4</td></tr>"),
              std::string::npos)
        << pagina;
    EXPECT_NE(pagina.find("<tr><td>12</td><td><time datetime=\"2027-01-02T23:12:01\">02/01/2027 23:12</time></td>"
                          "<td class=\"nick\">bruno</td><td>tempo scaduto</td><td>2</td></tr>"),
              std::string::npos)
        << pagina;
    EXPECT_NE(pagina.find("<tr><td>?</td><td>&lt;i&gt;</td><td class=\"nick\">carla</td><td>tempo scaduto</td>"
                          "<td>?</td></tr>"),
              std::string::npos)
        << pagina;
    EXPECT_EQ(pagina.find("Ora :("), std::string::npos) << "no raw timestamp where a date could be read";
    EXPECT_NE(pagina.find("<th>Partita</th>"), std::string::npos);
}

}  // namespace
