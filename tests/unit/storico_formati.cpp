// The log's named formats: the reader knows every line written with them,
// the table of them leaves none out, and the log-watching filter's pattern
// is the refused-login line's.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "formati.h"
#include "storico.h"

namespace {

using storico::TipoRiga;

// A line written with formato: "%s" filled with testo, "%d" and "%u" with 7,
// without its "\n".
std::string riempi(std::string_view formato, const std::string& testo) {
    std::string riga;
    for (std::size_t i = 0; i < formato.size(); ++i) {
        if (formato[i] == '%' && i + 1 < formato.size()) {
            riga += formato[i + 1] == 's' ? testo : "7";
            ++i;
        } else if (formato[i] != '\n') {
            riga += formato[i];
        }
    }
    return riga;
}

TEST(StoricoFormati, EveryLineWrittenWithAFormatIsKnownToTheReader) {
    for (std::string_view formato : storico::TUTTE_LE_RIGHE) {
        for (const std::string testo : {"anna", "2001:db8::7", "22/12/2026 Ora :(11:5:9)"}) {
            const std::string riga = riempi(formato, testo);
            SCOPED_TRACE(riga);
            TipoRiga atteso = TipoRiga::Nota;
            if (formato == storico::VITTORIA) atteso = TipoRiga::Vittoria;
            if (formato == storico::VITTORIA_TEMPO) atteso = TipoRiga::VittoriaTempo;
            if (formato == storico::NUOVA_MAPPA) atteso = TipoRiga::NuovaMappa;
            EXPECT_EQ(storico::tipo_di_riga(riga, nullptr), atteso);
        }
    }
}

// Every format that formati.h names is in its table of all lines, so that a
// new line cannot be written without the reader knowing it.
TEST(StoricoFormati, TheTableOfLinesHoldsEveryNamedFormat) {
    std::ifstream f(STORICO_DIR "/formati.h");
    ASSERT_TRUE(f) << STORICO_DIR "/formati.h";
    std::stringstream testo;
    testo << f.rdbuf();
    const std::string h = testo.str();
    const std::size_t tabella = h.find("TUTTE_LE_RIGHE[] = {");
    ASSERT_NE(tabella, std::string::npos);
    const std::string elenco = h.substr(tabella, h.find("};", tabella) - tabella);

    std::set<std::string> nominati;
    const std::string inizio = "inline constexpr char ";
    for (std::size_t i = h.find(inizio); i != std::string::npos; i = h.find(inizio, i + 1)) {
        const std::size_t nome = i + inizio.size();
        nominati.insert(h.substr(nome, h.find('[', nome) - nome));
    }
    nominati.erase("SEGNO_TAGLIO");  // a mark inside lines, not a line
    ASSERT_EQ(nominati.count("VITTORIA"), 1u);
    // The table's entries: one name and a comma on each of its lines.
    std::set<std::string> elencati;
    std::istringstream righe(elenco);
    std::string riga;
    std::getline(righe, riga);  // the table's own first line
    while (std::getline(righe, riga)) {
        const std::size_t da = riga.find_first_not_of(' ');
        if (da == std::string::npos || riga.back() != ',') continue;
        elencati.insert(riga.substr(da, riga.size() - 1 - da));
    }
    EXPECT_EQ(nominati, elencati);
    EXPECT_EQ(elencati.size(), std::size(storico::TUTTE_LE_RIGHE));
}

TEST(StoricoFormati, FixedTextsOfAFormat) {
    constexpr auto tempo = storico::letterali<4>(storico::VITTORIA_TEMPO);
    EXPECT_EQ(tempo[0], "Tempo scaduto in data : ");
    EXPECT_EQ(tempo[1], ", l'utente ");
    EXPECT_EQ(tempo[2], " ha vinto la partita con ");
    EXPECT_EQ(tempo[3], " indizi!");
    constexpr auto vittoria = storico::letterali<2>(storico::VITTORIA);
    EXPECT_EQ(vittoria[0], "L'utente ");
    EXPECT_EQ(vittoria[1], " ha vinto la partita!");
    constexpr auto fatale = storico::letterali<1>(storico::FATALE_SOCKET);
    EXPECT_EQ(fatale[0], "Socket");
}

// The filter matches the refused-login line as it is written: its fixed
// words, the address, the timestamp (which the filter cuts out before it
// matches) and the client's text last.
TEST(StoricoFormati, TheLogWatchingFilterMatchesTheRefusedLoginLine) {
    std::ifstream f(FAIL2BAN_FILTER);
    ASSERT_TRUE(f) << FAIL2BAN_FILTER;
    constexpr auto pezzi = storico::letterali<4>(storico::LOGIN_FALLITO);
    ASSERT_EQ(pezzi[1].back(), ' ');
    ASSERT_EQ(pezzi[2].front(), ' ');
    const std::string atteso = "failregex = ^" + std::string(pezzi[0]) + "<ADDR>" +
                               std::string(pezzi[1].substr(0, pezzi[1].size() - 1)) + "\\s*" +
                               std::string(pezzi[2].substr(1)) + ".*$";
    std::string riga;
    bool trovata = false;
    while (std::getline(f, riga))
        if (riga.rfind("failregex", 0) == 0) {
            EXPECT_EQ(riga, atteso);
            trovata = true;
        }
    EXPECT_TRUE(trovata);
}

}  // namespace
