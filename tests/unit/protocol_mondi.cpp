// The world list: one world a line, blank and comment lines ignored, a bad
// line reported with its number and skipped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "mondi.h"

namespace {

// A line has three possible fates: mondo true, scartata true, or both false when it is ignored in
// silence. No row sets both.
struct Riga {
    std::string testo;
    bool mondo;        // the line gives a world
    std::string nome;  // when mondo
    std::string host;  // when mondo
    int porta;         // when mondo
    bool scartata;     // the line is reported
};

TEST(WorldList, EachLineIsAWorldIgnoredOrReported) {
    // The two pairs sit on either side of each limit: 32 characters is the longest name and 253
    // the longest host, and one more gets the line reported.
    const std::string nome32(32, 'a');
    const std::string nome33(33, 'a');
    const std::string host253(253, 'h');
    const std::string host254(254, 'h');
    // Fields are split by any run of blanks and tabs, a final '\r' is dropped and leading zeros
    // are harmless, so "05000\r" is port 5000. A '#' opens a comment only as the first thing on
    // the line; after a port it is a fourth field and the line is reported. Names take lower-case
    // letters, digits and inner hyphens, and ports go from 1 to 65535. The case with a NUL is
    // given its length, 9, or the literal would end at "alfa h".
    const Riga righe[] = {
        {"alfa 127.0.0.1 5000", true, "alfa", "127.0.0.1", 5000, false},
        {"beta-2 localhost 65535", true, "beta-2", "localhost", 65535, false},
        {"  gamma\t::1  \t7 ", true, "gamma", "::1", 7, false},
        {"delta gioco.example.org 05000\r", true, "delta", "gioco.example.org", 5000, false},
        {"0 h 1", true, "0", "h", 1, false},
        {nome32 + " h 1", true, nome32, "h", 1, false},
        {"e " + host253 + " 1", true, "e", host253, 1, false},
        {"", false, "", "", 0, false},
        {"   \t ", false, "", "", 0, false},
        {"\r", false, "", "", 0, false},
        {"# alfa 127.0.0.1 5000", false, "", "", 0, false},
        {"   # commento", false, "", "", 0, false},
        {nome33 + " h 1", false, "", "", 0, true},
        {"Alfa h 1", false, "", "", 0, true},
        {"-x h 1", false, "", "", 0, true},  // a name is never read as an option
        {"al_fa h 1", false, "", "", 0, true},
        {"al.fa h 1", false, "", "", 0, true},
        {"caffè h 1", false, "", "", 0, true},
        {"alfa", false, "", "", 0, true},
        {"alfa h", false, "", "", 0, true},
        {"alfa h 1 # commento", false, "", "", 0, true},
        {"alfa h 1 2", false, "", "", 0, true},
        {"alfa h 0", false, "", "", 0, true},
        {"alfa h 65536", false, "", "", 0, true},
        {"alfa h -1", false, "", "", 0, true},
        {"alfa h 50x", false, "", "", 0, true},
        {"alfa -oProxyCommand=x 1", false, "", "", 0, true},
        {"alfa h;rm 1", false, "", "", 0, true},
        {"alfa h$(x) 1", false, "", "", 0, true},
        {"alfa [::1] 1", false, "", "", 0, true},
        {"alfa h\x01 1", false, "", "", 0, true},
        {"e " + host254 + " 1", false, "", "", 0, true},
        {std::string("alfa h\0 1", 9), false, "", "", 0, true},
        {"alfa h " + std::string(protocol::MONDI_RIGA_MAX, '1'), false, "", "", 0, true},
    };
    for (const Riga& r : righe) {
        SCOPED_TRACE("'" + r.testo + "'");
        const protocol::ElencoMondi elenco = protocol::leggi_mondi_testo(r.testo);
        // Asserted, not expected, because element 0 is read below.
        ASSERT_EQ(elenco.mondi.size(), r.mondo ? 1U : 0U);
        ASSERT_EQ(elenco.scartate.size(), r.scartata ? 1U : 0U);
        // errore speaks of the list as a whole; a bad line goes into scartate and leaves it empty.
        EXPECT_TRUE(elenco.errore.empty());
        if (r.mondo) {
            EXPECT_EQ(elenco.mondi[0].nome, r.nome);
            EXPECT_EQ(elenco.mondi[0].host, r.host);
            EXPECT_EQ(elenco.mondi[0].porta, r.porta);
        }
        if (r.scartata) {
            // Lines are counted from 1, as an editor shows them.
            EXPECT_EQ(elenco.scartate[0].riga, 1U);
            EXPECT_FALSE(elenco.scartate[0].motivo.empty());
        }
    }
}

TEST(WorldList, BadLinesAreNumberedAndSkippedAndTheFirstOfTwoNamesStays) {
    const protocol::ElencoMondi elenco = protocol::leggi_mondi_testo(
        "# i mondi di questa macchina\n"
        "\n"
        "alfa 127.0.0.1 5000\n"
        "beta 127.0.0.1 nove\n"
        "beta 127.0.0.1 5001\n"
        "alfa 127.0.0.1 5002\n"
        "gamma ::1 5003");  // no final line break
    ASSERT_EQ(elenco.mondi.size(), 3U);
    EXPECT_EQ(elenco.mondi[0].nome, "alfa");
    EXPECT_EQ(elenco.mondi[0].porta, 5000);
    EXPECT_EQ(elenco.mondi[1].nome, "beta");
    EXPECT_EQ(elenco.mondi[1].porta, 5001);
    EXPECT_EQ(elenco.mondi[2].nome, "gamma");
    ASSERT_EQ(elenco.scartate.size(), 2U);
    EXPECT_EQ(elenco.scartate[0].riga, 4U);
    EXPECT_EQ(elenco.scartate[1].riga, 6U);
    // The reason names the world that was repeated, so that whoever reads it can find the first
    // one.
    EXPECT_NE(elenco.scartate[1].motivo.find("alfa"), std::string::npos);
    // rfind with position 0 can only match at the start, so a result of 0 means that the message
    // begins with the path, the line number and a blank.
    EXPECT_EQ(protocol::descrivi_scartata("/etc/tesoro/mondi", elenco.scartate[0]).rfind("/etc/tesoro/mondi:4: ", 0),
              0U);
    // A null pointer means that no world has that name, so this is asserted before the pointer is
    // followed.
    ASSERT_NE(protocol::trova_mondo(elenco, "gamma"), nullptr);
    EXPECT_EQ(protocol::trova_mondo(elenco, "gamma")->host, "::1");
    EXPECT_EQ(protocol::trova_mondo(elenco, "delta"), nullptr);
}

TEST(WorldList, TheNumberOfWorldsIsBounded) {
    std::string testo;
    // Every name is different and every line well formed, so the bound is the only reason left to
    // refuse one.
    for (std::size_t i = 0; i < protocol::MONDI_MAX + 5; ++i) testo += "m" + std::to_string(i) + " h 1\n";
    const protocol::ElencoMondi elenco = protocol::leggi_mondi_testo(testo);
    EXPECT_EQ(elenco.mondi.size(), protocol::MONDI_MAX);
    EXPECT_EQ(elenco.scartate.size(), 5U);
    // World i stands on line i + 1, and the first one too many is i = MONDI_MAX. Each line beyond
    // the bound is reported by itself, five in all, instead of the list being cut in silence.
    EXPECT_EQ(elenco.scartate[0].riga, protocol::MONDI_MAX + 1);
}

// Each test gets a fresh directory of its own, made in SetUp and removed with its contents in
// TearDown, so files left by one test cannot reach another.
class WorldListFile : public ::testing::Test {
 protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the name it chose over
        // the X's. If it fails, the fatal assertion keeps the test's body from running.
        char modello[] = "/tmp/mondi-XXXXXX";
        ASSERT_NE(::mkdtemp(modello), nullptr);
        dir_ = modello;
    }
    // The result is stored only so that the compiler does not complain about ignoring it; a failed
    // removal does not fail the test.
    void TearDown() override { [[maybe_unused]] const int r = std::system(("rm -rf '" + dir_ + "'").c_str()); }
    // Writes the file and gives back its path. Binary mode keeps the bytes as given, and the
    // temporary stream is closed at the end of its statement, so the file is complete before
    // anyone opens it.
    std::string scrivi(const std::string& nome, const std::string& testo) {
        std::string percorso = dir_ + "/" + nome;
        std::ofstream(percorso, std::ios::binary) << testo;
        return percorso;
    }
    std::string dir_;
};

TEST_F(WorldListFile, AFileIsReadAndWhatCannotBeReadIsSaid) {
    // The second line, "x", has only a name: it is reported, but the file was read, so errore
    // stays empty.
    const protocol::ElencoMondi buono = protocol::leggi_mondi(scrivi("mondi", "alfa 127.0.0.1 5000\nx\n"));
    EXPECT_TRUE(buono.errore.empty());
    EXPECT_EQ(buono.mondi.size(), 1U);
    EXPECT_EQ(buono.scartate.size(), 1U);

    const protocol::ElencoMondi assente = protocol::leggi_mondi(dir_ + "/nessuno");
    EXPECT_TRUE(assente.mondi.empty());
    // The message must contain the path's last part, so that the user can tell which file was
    // meant.
    EXPECT_NE(assente.errore.find("nessuno"), std::string::npos);

    EXPECT_FALSE(protocol::leggi_mondi(dir_).errore.empty()) << "a directory is not a list";

    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for reading normally waits until somebody opens it for writing, and nobody
    // does here: a plain open would hang the whole test run.
    EXPECT_FALSE(protocol::leggi_mondi(fifo).errore.empty()) << "a pipe with no writer must not block the reader";

    // One byte over the limit. The content holds no world in any case, so it is errore that tells
    // a refused file from one whose only line was ignored.
    const protocol::ElencoMondi grande = protocol::leggi_mondi(
        scrivi("grande", std::string(protocol::MONDI_BYTE_MAX + 1, '#')));
    EXPECT_TRUE(grande.mondi.empty());
    EXPECT_FALSE(grande.errore.empty());
}

}  // namespace
