// The match history's reading of a log: which lines it recognises, what it
// counts, and how it copes with torn, foreign and overlong lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "nomi.h"
#include "righe.h"
#include "storico.h"

namespace {

using storico::LettoreRighe;
using storico::Riga;
using storico::Storico;
using storico::TipoRiga;

const std::string kData = "22/12/2026 Ora :(11:5:9)";

// A row of a map dump with these cells between its two bars.
std::string riga_di_mappa(const std::string& celle) { return "|" + celle + "|"; }

TEST(ClassificaRighe, EachKindOfLine) {
    struct Caso {
        std::string riga;
        TipoRiga tipo;
        std::string vincitore;
    };
    const Caso casi[] = {
        {"Nuova mappa generata in data " + kData, TipoRiga::NuovaMappa, ""},
        {"L'utente anna ha vinto la partita!", TipoRiga::Vittoria, "anna"},
        {"L'utente Niccolò ha vinto la partita!", TipoRiga::Vittoria, "Niccolò"},
        {"L'utente a\\x1b[31m ha vinto la partita!", TipoRiga::Vittoria, "a\\x1b[31m"},
        // A nickname that holds the fixed text itself is still the whole nickname.
        {"L'utente x ha vinto la partita! y ha vinto la partita!", TipoRiga::Vittoria, "x ha vinto la partita! y"},
        // A login line whose nickname ends like a victory is still a login.
        {"L'utente z ha vinto la partita! si e' connesso in data : " + kData, TipoRiga::Nota, ""},
        {"L'utente   ha vinto la partita!", TipoRiga::Vittoria, " "},
        {"L'utente  ha vinto la partita!", TipoRiga::Ignota, ""},  // no nickname
        {"L'utente ha vinto la partita!", TipoRiga::Ignota, ""},
        {"The server is up on 5000 port Date: " + kData, TipoRiga::Nota, ""},
        {"Nuova Connessione Da : (127.0.0.1,40312)", TipoRiga::Nota, ""},
        {"Nuova Connessione Da : (127.0.0.1,)", TipoRiga::Ignota, ""},
        {"Nuova Connessione Da : (2001:db8::1,40312)", TipoRiga::Nota, ""},
        {"Nuovo utente registrato con anna in data : " + kData, TipoRiga::Nota, ""},
        {"Impossibile registrare l'utente con anna in data : " + kData, TipoRiga::Nota, ""},
        {"Impossibile effettuare il login l'utente \xc3\xa8 gia loggato con anna in data : " + kData, TipoRiga::Nota,
         ""},
        {"L'utente anna si e' connesso in data : " + kData, TipoRiga::Nota, ""},
        {"Utente non loggato disconnesso in Data " + kData, TipoRiga::Nota, ""},
        {"Utente non loggato disconnesso in maniera anomala in Data " + kData, TipoRiga::Nota, ""},
        {"Errore di comunicazione con client in Data " + kData, TipoRiga::Nota, ""},
        {"Utente anna Disconnesso in Data " + kData, TipoRiga::Nota, ""},
        {"Login fallito da 127.0.0.2 in data : " + kData + " con anna", TipoRiga::Nota, ""},
        // A failed login whose nickname reads like a victory is no victory.
        {"Login fallito da 127.0.0.2 in data : " + kData + " con L'utente x ha vinto la partita!", TipoRiga::Nota, ""},
        {"Login rifiutato senza verifica, password in utenti.txt di metodo o costo non ammesso in data : " + kData +
             " con anna",
         TipoRiga::Nota, ""},
        {"Troppe richieste in attesa: login di anna rifiutato in data : " + kData, TipoRiga::Nota, ""},
        {"Richieste frenate dall'indirizzo 127.0.0.2 : 37 nell'ultimo minuto in data : " + kData, TipoRiga::Nota, ""},
        {"Richieste frenate dall'indirizzo 2001:db8:1:2::/64 : 37 nell'ultimo minuto in data : " + kData,
         TipoRiga::Nota, ""},
        {"Login fallito da ::1 in data : " + kData + " con anna", TipoRiga::Nota, ""},
        {"Connessione (::1,40312) chiusa per fare posto a nuovi giocatori in data : " + kData, TipoRiga::Nota, ""},
        {"Connessione (127.0.0.1,40312) chiusa per fare posto a nuovi giocatori in data : " + kData, TipoRiga::Nota,
         ""},
        {"Errore Inserire La Porta : Man D'Uso  ./server 5xxx", TipoRiga::Nota, ""},
        {"Unable to bind", TipoRiga::Nota, ""},
        {"---------------------", TipoRiga::Nota, ""},
        {riga_di_mappa("#  0 @ 1 O 2 3      "), TipoRiga::Nota, ""},
        {riga_di_mappa("#  0 @ 1 O 2 3     "), TipoRiga::Ignota, ""},    // 19 cells
        {riga_di_mappa("#  0 @ 1 O 2 3       "), TipoRiga::Ignota, ""},  // 21 cells
        {riga_di_mappa("#  0 @ 1 O 2 3 X    "), TipoRiga::Ignota, ""},   // X is no cell code
        {"", TipoRiga::Ignota, ""},
        {"Nuova mappa generata", TipoRiga::Ignota, ""},
        {"nuova mappa generata in data " + kData, TipoRiga::Ignota, ""},
        {"L'utente anna ha vinto la partita", TipoRiga::Ignota, ""},
        {"Accesso negato a anna da 127.0.0.1", TipoRiga::Ignota, ""},  // a line of a kind this reader does not know
        {std::string("L'utente \0 ha vinto", 19), TipoRiga::Ignota, ""},
        {"Tempo scaduto in data : " + kData + ", l'utente anna ha vinto la partita con 2 indizi!",
         TipoRiga::VittoriaTempo, "anna"},
        {"Tempo scaduto in data : " + kData + ", l'utente anna ha vinto la partita con 0 indizi!",
         TipoRiga::VittoriaTempo, "anna"},
        // A nickname that holds the line's own texts is still the whole nickname.
        {"Tempo scaduto in data : " + kData +
             ", l'utente x ha vinto la partita con 3 indizi!, l'utente y ha vinto la partita con 1 indizi!",
         TipoRiga::VittoriaTempo, "x ha vinto la partita con 3 indizi!, l'utente y"},
        // A login whose nickname reads like a time-out victory is still a login.
        {"L'utente Tempo scaduto in data : x, l'utente y ha vinto la partita con 2 indizi! si e' connesso in data : " +
             kData,
         TipoRiga::Nota, ""},
        {"Login fallito da 127.0.0.2 in data : " + kData + " con Tempo scaduto in data : " + kData +
             ", l'utente x ha vinto la partita con 2 indizi!",
         TipoRiga::Nota, ""},
        {"Tempo scaduto in data : " + kData + ", l'utente  ha vinto la partita con 2 indizi!", TipoRiga::Ignota, ""},
        {"Tempo scaduto in data : " + kData + ", l'utente anna ha vinto la partita con indizi!", TipoRiga::Ignota, ""},
        {"Tempo scaduto in data : " + kData + ", l'utente anna ha vinto la partita con 2x indizi!", TipoRiga::Ignota,
         ""},
        {"Tempo scaduto in data : " + kData + ", l'utente anna ha vinto la partita con 2 indizi", TipoRiga::Ignota, ""},
        {"Tempo scaduto in data : , l'utente anna ha vinto la partita con 2 indizi!", TipoRiga::Ignota, ""},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.riga);
        std::string vincitore;
        EXPECT_EQ(storico::tipo_di_riga(c.riga, &vincitore), c.tipo);
        if (c.tipo == TipoRiga::Vittoria || c.tipo == TipoRiga::VittoriaTempo) {
            EXPECT_EQ(vincitore, c.vincitore);
        }
    }
}

// A pipe that a thread fills with text, read back through the line reader.
class Tubo {
 public:
    explicit Tubo(std::string testo) {
        if (pipe(fd_) != 0) throw std::runtime_error("pipe");
        scrittore_ = std::thread([this, t = std::move(testo)] {
            std::size_t fatti = 0;
            while (fatti < t.size()) {
                ssize_t n = write(fd_[1], t.data() + fatti, std::min<std::size_t>(t.size() - fatti, 7000));
                if (n <= 0) break;
                fatti += static_cast<std::size_t>(n);
            }
            close(fd_[1]);
        });
    }
    ~Tubo() {
        close(fd_[0]);
        scrittore_.join();
    }
    int fd() const { return fd_[0]; }

 private:
    int fd_[2];
    std::thread scrittore_;
};

// The tally of a whole log; the matches it closed, in order, into chiuse when given.
Storico leggi(const std::string& log, std::vector<storico::PartitaChiusa>* chiuse = nullptr) {
    Tubo t(log);
    LettoreRighe lettore(t.fd());
    Storico s;
    if (chiuse) s.su_partita = [chiuse](const storico::PartitaChiusa& p) { chiuse->push_back(p); };
    Riga r;
    while (lettore.prossima(r) == LettoreRighe::Esito::Riga) s.aggiungi(r);
    return s;
}

TEST(ClassificaRighe, ReaderSplitsLinesAndBoundsTheirLength) {
    const std::string lunga(storico::LUNG_MAX_RIGA + 1, 'x');
    const std::string al_limite(storico::LUNG_MAX_RIGA, 'y');
    Tubo t("uno\n\n" + lunga + "\n" + al_limite + "\n" + std::string("a\0b", 3) + "\ncoda senza a capo");
    LettoreRighe lettore(t.fd());
    Riga r;
    ASSERT_EQ(lettore.prossima(r), LettoreRighe::Esito::Riga);
    EXPECT_EQ(r.testo, "uno");
    ASSERT_EQ(lettore.prossima(r), LettoreRighe::Esito::Riga);
    EXPECT_EQ(r.testo, "");
    EXPECT_FALSE(r.troppo_lunga);
    ASSERT_EQ(lettore.prossima(r), LettoreRighe::Esito::Riga);
    EXPECT_TRUE(r.troppo_lunga);
    EXPECT_EQ(r.testo, "") << "an overlong line's bytes are dropped";
    ASSERT_EQ(lettore.prossima(r), LettoreRighe::Esito::Riga);
    EXPECT_FALSE(r.troppo_lunga);
    EXPECT_EQ(r.testo, al_limite);
    ASSERT_EQ(lettore.prossima(r), LettoreRighe::Esito::Riga);
    EXPECT_EQ(r.testo, std::string("a\0b", 3));
    ASSERT_EQ(lettore.prossima(r), LettoreRighe::Esito::Riga);
    EXPECT_EQ(r.testo, "coda senza a capo");
    EXPECT_TRUE(r.interrotta);
    EXPECT_EQ(lettore.prossima(r), LettoreRighe::Esito::Fine);
    EXPECT_EQ(lettore.prossima(r), LettoreRighe::Esito::Fine);
}

// A file read up to a size taken earlier: what was appended later is not
// read, and a line cut by the limit is reported cut.
TEST(ClassificaRighe, ReaderStopsAtItsLimit) {
    char nome[] = "/tmp/righe_limite_XXXXXX";
    int fd = mkstemp(nome);
    ASSERT_GE(fd, 0);
    unlink(nome);
    const std::string testo = "uno\ndue\ntre\n";
    ASSERT_EQ(write(fd, testo.data(), testo.size()), static_cast<ssize_t>(testo.size()));
    struct Caso {
        std::size_t limite;
        std::vector<std::string> righe;
        bool ultima_interrotta;
    };
    const Caso casi[] = {{0, {}, false},
                         {8, {"uno", "due"}, false},
                         {10, {"uno", "due", "tr"}, true},
                         {999, {"uno", "due", "tre"}, false}};
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.limite);
        ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
        LettoreRighe lettore(fd, c.limite);
        std::vector<std::string> lette;
        Riga r;
        while (lettore.prossima(r) == LettoreRighe::Esito::Riga) {
            lette.push_back(r.testo);
            EXPECT_EQ(r.interrotta, c.ultima_interrotta && lette.size() == c.righe.size());
        }
        EXPECT_EQ(lette, c.righe);
    }
    close(fd);
}

TEST(ClassificaRighe, ReadFailureIsReported) {
    LettoreRighe lettore(-1);
    Riga r;
    EXPECT_EQ(lettore.prossima(r), LettoreRighe::Esito::Errore);
}

// Bytes of a binary file, NULs included, up to a newline.
constexpr char kBinario[] =
    "\x7f"
    "ELF\x02\x01\x01\x00\x00\xff\xfe binario\n";

std::string dump_mappa() {
    std::string d = "---------------------\n";
    for (int r = 0; r < 20; ++r) d += riga_di_mappa(r == 3 ? "#  0 @ 1 O 2 3      " : std::string(20, ' ')) + "\n";
    return d + "---------------------\n";
}

TEST(ClassificaStorico, CountsMatchesVictoriesAndIgnoredLines) {
    // Two server runs; the second match's map dump is interleaved with other
    // handlers' lines, and foreign, torn and overlong lines are mixed in.
    std::string dump = dump_mappa();
    std::string meta1 = dump.substr(0, dump.size() / 2), meta2 = dump.substr(dump.size() / 2);
    const std::string log =
        "The server is up on 5000 port Date: " + kData + "\n" + "Nuova Connessione Da : (127.0.0.1,40000)\n" +
        "Nuovo utente registrato con anna in data : " + kData + "\n" +
        "L'utente anna si e' connesso in data : " + kData + "\n" + "Nuova mappa generata in data " + kData + "\n" +
        dump + "L'utente anna ha vinto la partita!\n" + "Nuova mappa generata in data " + kData + "\n" + meta1 +
        "L'utente bruno si e' connesso in data : " + kData + "\n" +  // between two rows of the dump
        meta2 + "L'utente bruno ha vinto la partita!\n" + std::string(kBinario, sizeof kBinario - 1) +  // ignored 1
        "riga estranea di un altro programma\n" +                                                       // ignored 2
        std::string(100000, 'L') + "'utente lungo ha vinto la partita!\n" +                             // ignored 3
        "L'utente ann" + "Nuova Connessione Da : (127.0.0.1,40001)\n" +  // ignored 4: torn
        "The server is up on 5001 port Date: " + kData + "\n" + "Nuova mappa generata in data " + kData + "\n" + dump +
        "L'utente anna ha vinto la partita!\r\n" + "Nuova mappa generata in data " + kData + "\n" +
        dump +                                  // lost by time-out
        "L'utente bruno ha vinto la partita!";  // ignored 5: no "\n"
    const Storico s = leggi(log);
    EXPECT_EQ(s.partite, 4);
    EXPECT_EQ(s.vittorie, 3);
    EXPECT_EQ(s.righe_ignorate, 5);
    EXPECT_EQ(s.righe, 106);
    EXPECT_EQ(s.vittorie_di.size(), 2u);
    EXPECT_EQ(s.vittorie_di.at("anna"), 2);
    EXPECT_EQ(s.vittorie_di.at("bruno"), 1);
}

// Both kinds of victory, each told with the date of its match's map; a torn
// or cut victory line of either kind counts for nobody.
TEST(ClassificaStorico, TreasureAndTimeOutVictoriesAreCountedApart) {
    const std::string d1 = "1/1/2027 Ora :(10:0:0)", d2 = "1/1/2027 Ora :(10:2:0)", d3 = "1/1/2027 Ora :(10:4:0)";
    const std::string log =
        "L'utente bruno ha vinto la partita!\n"  // before any map: no date
        "Nuova mappa generata in data " +
        d1 + "\nL'utente anna ha vinto la partita!\nNuova mappa generata in data " + d2 +
        "\nTempo scaduto in data : " + d2 +
        ", l'utente anna ha vinto la partita con 2 indizi!\nNuova mappa generata in data " + d3 +
        "\nTempo scaduto in data : " + d3 + ", l'utente bruno ha vinto la partita con 1 indizi!\n" +
        std::string(9000, 'T') + "empo scaduto in data : " + d3 +
        ", l'utente bruno ha vinto la partita con 1 indizi!\n"
        "Tempo scaduto in data : " +
        d3 + ", l'utente bruno ha vinto la partita con 1 ind";  // torn at the end
    std::vector<storico::PartitaChiusa> chiuse;
    const Storico s = leggi(log, &chiuse);

    EXPECT_EQ(s.partite, 3);
    EXPECT_EQ(s.vittorie, 4);
    EXPECT_EQ(s.vittorie_tempo, 2);
    EXPECT_EQ(s.righe_ignorate, 2);
    EXPECT_EQ(s.vittorie_di, (std::map<std::string, long>{{"anna", 2}, {"bruno", 2}}));
    EXPECT_EQ(s.vittorie_tesoro_di, (std::map<std::string, long>{{"anna", 1}, {"bruno", 1}}));
    EXPECT_EQ(s.vittorie_tempo_di, (std::map<std::string, long>{{"anna", 1}, {"bruno", 1}}));
    ASSERT_EQ(chiuse.size(), 4u);
    const storico::ModoVittoria tesoro = storico::ModoVittoria::Tesoro, tempo = storico::ModoVittoria::Tempo;
    const std::string date[] = {"", d1, d2, d3};
    const std::string vincitori[] = {"bruno", "anna", "anna", "bruno"};
    const storico::ModoVittoria modi[] = {tesoro, tesoro, tempo, tempo};
    const int indizi[] = {-1, -1, 2, 1};
    for (std::size_t i = 0; i < chiuse.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(chiuse[i].data, date[i]);
        EXPECT_EQ(chiuse[i].vincitore, vincitori[i]);
        EXPECT_EQ(chiuse[i].modo, modi[i]);
        EXPECT_EQ(chiuse[i].indizi, indizi[i]);
    }
}

TEST(ClassificaStorico, EmptyLogCountsNothing) {
    const Storico s = leggi("");
    EXPECT_EQ(s.righe, 0);
    EXPECT_EQ(s.partite, 0);
    EXPECT_EQ(s.righe_ignorate, 0);
    EXPECT_TRUE(s.vittorie_di.empty());
}

}  // namespace

// Each closed match carries its number since its server started, counted
// from the maps after the last start line: the number the live page shows.
TEST(ClassificaStorico, MatchesAreNumberedFromEachStartOfTheServer) {
    const std::string log =
        "The server is up on 5000 port Date: 1/1/2027 Ora :(10:0:0)\n"
        "Nuova mappa generata in data 1/1/2027 Ora :(10:0:5)\n"
        "L'utente anna ha vinto la partita!\n"
        "Nuova mappa generata in data 1/1/2027 Ora :(10:1:0)\n"
        "Nuova mappa generata in data 1/1/2027 Ora :(10:3:0)\n"
        "Tempo scaduto in data : 1/1/2027 Ora :(10:5:0), l'utente bruno ha vinto la partita con 1 indizi!\n"
        "The server is up on 5000 port Date: 1/1/2027 Ora :(11:0:0)\n"
        "Nuova mappa generata in data 1/1/2027 Ora :(11:0:5)\n"
        "L'utente carla ha vinto la partita!\n";
    std::vector<storico::PartitaChiusa> chiuse;
    const Storico s = leggi(log, &chiuse);
    ASSERT_EQ(chiuse.size(), 3u);
    EXPECT_EQ(chiuse[0].numero, 1);
    EXPECT_EQ(chiuse[1].numero, 3) << "the second map was won by nobody and still counts";
    EXPECT_EQ(chiuse[2].numero, 1) << "a restart numbers from 1 again";
    EXPECT_EQ(s.righe_ignorate, 0);
}

// A name read from a log that is old, foreign or edited by hand comes out in
// the escaped form the server writes, and never longer than the bound: every
// feed line and page row that carries it stays within its own.
TEST(ClassificaNomi, NamesFromAnyLogAreEscapedAndCut) {
    using storico::LUNG_MAX_NOME;
    struct Caso {
        const char* cosa;
        std::string nel_log;
        std::string atteso;
    };
    const std::string lungo(1100, 'a');
    const std::string accenti = [] {
        std::string s;
        for (int i = 0; i < 200; ++i) s += "\xc3\xa8";  // è, two bytes each
        return s;
    }();
    const Caso casi[] = {
        {"as the server writes it", "Niccol\xc3\xb2 x\\x1b\\...", "Niccol\xc3\xb2 x\\x1b\\..."},
        {"raw control bytes", std::string("a\x01") + "\x7f" + "b", "a\\x01\\x7fb"},
        {"a backslash that starts no escape", "a\\b\\x4", "a\\x5cb\\x5cx4"},
        {"bytes of no character", "a\xff\xc3", "a\\xff\\xc3"},
        {"a bidirectional control",
         "a\xe2\x80\xae"
         "b",
         "a\\xe2\\x80\\xaeb"},
        {"1,100 bytes", lungo, std::string(LUNG_MAX_NOME - 4, 'a') + "\\..."},
        {"two-byte characters, cut between two", accenti, accenti.substr(0, 252) + "\\..."},
        {"escapes, cut between two", std::string(300, '\x01'),
         [] {
             std::string s;
             for (int i = 0; i < 63; ++i) s += "\\x01";
             return s + "\\...";
         }()},
    };
    for (const Caso& c : casi) {
        const std::string nome = storico::nome_dal_log(c.nel_log);
        EXPECT_EQ(nome, c.atteso) << c.cosa;
        EXPECT_LE(nome.size(), LUNG_MAX_NOME) << c.cosa;
    }
    // In a victory line, as the standings read it.
    std::string vincitore;
    EXPECT_EQ(storico::tipo_di_riga("L'utente " + lungo + " ha vinto la partita!", &vincitore), TipoRiga::Vittoria);
    EXPECT_EQ(vincitore, std::string(LUNG_MAX_NOME - 4, 'a') + "\\...");
    EXPECT_EQ(storico::tipo_di_riga("Tempo scaduto in data : " + kData + ", l'utente " + lungo +
                                        " ha vinto la partita con 2 indizi!",
                                    &vincitore),
              TipoRiga::VittoriaTempo);
    EXPECT_EQ(vincitore.size(), LUNG_MAX_NOME);
}
