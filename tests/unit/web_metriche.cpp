// The text format of the metrics as tesoro-web reads a world's answer back
// and writes every world's out again: what a hostile or broken world can
// send is dropped line by line, and the rest keeps its families whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "esposizione.h"
#include "metriche.h"

namespace {

// Flattens what was kept into one line per sample, with the type of its family in front, so a case
// can be compared as plain text. Nothing kept gives an empty string. The second argument names a
// label the samples may not carry themselves, which is why the case with mondo="finto" is dropped.
std::string una(const std::string& testo) {
    std::string out;
    for (const protocol::Famiglia& f : protocol::leggi_esposizione(testo, "mondo"))
        for (const protocol::Campione& c : f.campioni)
            out += f.tipo + " " + c.nome + "{" + c.etichette + "} " + c.valore + "\n";
    return out;
}

}  // namespace

TEST(Esposizione, KeepsGoodSamplesAndDropsEveryMalformedLine) {
    // Only x_total is declared, as a counter. So y_total has no family to join, and x_total_sum is
    // refused because a counter takes no such suffix.
    const std::string testa = "# HELP x_total Aiuto.\n# TYPE x_total counter\n";
    // Some good lines are not kept word for word: a comma after the last label and a timestamp
    // after the value are accepted but left out of the result.
    struct Caso {
        const char* riga;
        const char* atteso;  // what is kept of it, "" when dropped
    } casi[] = {
        {"x_total 3", "counter x_total{} 3\n"},
        {"x_total{a=\"b\"} 1.5e3", "counter x_total{a=\"b\"} 1.5e3\n"},
        {"x_total{a=\"b\",} 1 1700000000", "counter x_total{a=\"b\"} 1\n"},
        {"x_total{a=\"q\\\"\\\\\\n\"} 1", "counter x_total{a=\"q\\\"\\\\\\n\"} 1\n"},
        {"x_total +Inf", "counter x_total{} +Inf\n"},
        {"x_total NaN", "counter x_total{} NaN\n"},
        {"x_total", ""},
        {"x_total ", ""},
        {"x_total 1e", ""},
        {"x_total --1", ""},
        {"x_total abc", ""},
        {"x_total{a=\"b\" 1", ""},
        {"x_total{a=b} 1", ""},
        {"x_total{a=\"\\x\"} 1", ""},
        {"x_total{a=\"\xc3\xa8\"} 1", ""},
        {"x_total{a=\"\x01\"} 1", ""},
        {"x_total{mondo=\"finto\"} 1", ""},
        {"x_total{1a=\"b\"} 1", ""},
        {"y_total 1", ""},
        {"x_total_sum 1", ""},
        {"9x 1", ""},
    };
    // Each line is read alone after the same two headings, so one dropped line cannot hide the
    // effect of another.
    for (const Caso& c : casi) EXPECT_EQ(una(testa + c.riga + "\n"), c.atteso) << c.riga;
}

TEST(Esposizione, BoundsLinesFamiliesAndSamples) {
    // The label alone is 2000 characters, which puts the line over the limit. It is dropped whole,
    // not cut, and reading goes on with the next line.
    const std::string lunga = "# TYPE x gauge\nx{a=\"" + std::string(2000, 'a') + "\"} 1\nx 2\n";
    EXPECT_EQ(una(lunga), "gauge x{} 2\n");

    std::string molte;
    // Goes 50 past the limit, with one sample in each family; the extra ones are ignored and the
    // call still returns the first part.
    for (std::size_t i = 0; i < protocol::MAX_FAMIGLIE + 50; ++i)
        molte += "# TYPE f" + std::to_string(i) + " gauge\nf" + std::to_string(i) + " 1\n";
    EXPECT_EQ(protocol::leggi_esposizione(molte).size(), protocol::MAX_FAMIGLIE);

    std::string tanti = "# TYPE x gauge\n";
    for (std::size_t i = 0; i < protocol::MAX_CAMPIONI + 50; ++i) tanti += "x{i=\"" + std::to_string(i) + "\"} 1\n";
    // at() throws when no family came back, so that failure is reported instead of reading past
    // the end.
    EXPECT_EQ(protocol::leggi_esposizione(tanti).at(0).campioni.size(), protocol::MAX_CAMPIONI);

    // A family declared again later takes no more samples; summaries take _sum and _count.
    const auto f = protocol::leggi_esposizione(
        "# TYPE s summary\ns_sum 1\ns_count 2\ns_bucket 3\n# TYPE t gauge\nt 1\n# TYPE s summary\ns_sum 9\n");
    ASSERT_EQ(f.size(), 2u);
    // s_sum and s_count stay. s_bucket is not a suffix of a summary, and the later s_sum 9 comes
    // under the repeated declaration, so neither is added.
    EXPECT_EQ(f[0].campioni.size(), 2u);
    // A help text keeps printable ASCII and its two escapes only.
    const auto h = protocol::leggi_esposizione("# HELP h a\\nb\\\\c\\d\x01\n# TYPE h gauge\nh 1\n");
    // The escapes for a line break and a backslash stay as written. The backslash before d starts
    // neither, so it is doubled, and the control byte becomes "?".
    EXPECT_EQ(h.at(0).aiuto, "a\\nb\\\\c\\\\d?");
}

TEST(ComponiMetriche, LabelsEveryWorldAndMergesFamiliesAcrossWorlds) {
    const std::string mondo =
        "# HELP tesoro_mosse_total Mosse.\n# TYPE tesoro_mosse_total counter\ntesoro_mosse_total 7\n"
        "# TYPE tesoro_partite_vinte_total counter\ntesoro_partite_vinte_total{modo=\"tesoro\"} 2\n";
    // The second world lies about a type and tries to forge our own series.
    const std::string bugiardo =
        "# TYPE tesoro_mosse_total gauge\ntesoro_mosse_total 1\n# TYPE tesoro_su gauge\ntesoro_su 1\n";
    // The results below show what the flags do. The first comes out as tesoro_su, so "due" gets 0.
    // The second decides whether tesoro_metriche_su is written at all, which "quattro" lacks, and
    // the third, false for "tre", makes it 0.
    const std::string t = web::componi_metriche({{"uno", true, true, true, mondo},
                                                 {"due", false, true, true, bugiardo},
                                                 {"tre", true, true, false, mondo},
                                                 {"quattro", true, false, false, ""}});
    EXPECT_NE(t.find("tesoro_mosse_total{mondo=\"uno\"} 7\n"), std::string::npos) << t;
    // The world's label is put before those the sample already had, which keep their own text.
    EXPECT_NE(t.find("tesoro_partite_vinte_total{mondo=\"uno\",modo=\"tesoro\"} 2\n"), std::string::npos) << t;
    EXPECT_EQ(t.find("mondo=\"due\"} 1\ntesoro_su"), std::string::npos) << t;
    // "uno" came first and declared this family a counter, so the gauge sent by "due" does not fit
    // and its sample is left out instead of changing the type.
    EXPECT_EQ(t.find("tesoro_mosse_total{mondo=\"due\"}"), std::string::npos) << t;
    // "tre" sends the same good text as "uno", but its third flag is false, so none of its samples
    // may appear.
    EXPECT_EQ(t.find("tesoro_mosse_total{mondo=\"tre\"}"), std::string::npos) << t;
    EXPECT_NE(t.find("tesoro_su{mondo=\"due\"} 0\n"), std::string::npos) << t;
    EXPECT_NE(t.find("tesoro_su{mondo=\"quattro\"} 1\n"), std::string::npos) << t;
    EXPECT_NE(t.find("tesoro_metriche_su{mondo=\"tre\"} 0\n"), std::string::npos) << t;
    EXPECT_EQ(t.find("tesoro_metriche_su{mondo=\"quattro\"}"), std::string::npos) << t;
    // The first and the last position agree only if the declaration is not repeated, however many
    // worlds sent that family.
    EXPECT_EQ(t.find("# TYPE tesoro_mosse_total"), t.rfind("# TYPE tesoro_mosse_total"));
}

TEST(PortaMetriche, AbsoluteOrRelativeToTheGamePort) {
    struct Caso {
        const char* testo;
        bool valido;
        // The port expected for a game on port 5000. Refused texts carry 0 just to fill the
        // column.
        int per_5000;
    } casi[] = {{"9464", true, 9464}, {"+1000", true, 6000}, {"+0", true, 5000}, {"0", false, 0},
                {"65536", false, 0},  {"", false, 0},        {"+", false, 0},    {"9x", false, 0},
                {"-5", false, 0},     {"1234567", false, 0}};
    for (const Caso& c : casi) {
        web::PortaMetriche p;
        // A plus sign makes the number an offset: "+1000" gives 6000 and "+0" the game's own port,
        // while a plain "0" is refused. 65536 is one above the highest port.
        EXPECT_EQ(web::leggi_porta_metriche(c.testo, p), c.valido) << c.testo;
        // p.per is called only for an accepted text, since after a refusal the contents of p mean
        // nothing here.
        EXPECT_EQ(c.valido ? p.per(5000) : 0, c.per_5000) << c.testo;
    }
}
