// tesoro's history of recorded matches without a terminal or a server: the
// keys move a cursor that stays on the list and ask for one recording at a
// time; each answer, good, refused or broken, leaves the screen saying what
// it is; and the screen keeps the chosen match in view.
#include <curses.h>
#include <gtest/gtest.h>

#include <string>

#include "partite.h"
#include "registrazione.h"
#include "rivedi.h"
#include "screen_model.h"
#include "storico_partite.h"

using namespace tesoro;

namespace {

// Looks at one row at a time, so a text that wraps onto the next row is not found and the checks
// must name pieces that fit on one row.
bool contiene(const Griglia& g, const std::string& testo) {
    for (int r = 0; r < g.righe(); ++r)
        if (g.riga(r).find(testo) != std::string::npos) return true;
    return false;
}

// Builds the list with the highest number first: index k holds match n - k, so voci(50)[1] is
// match 49. The tests below rely on this order, and n = 0 gives an empty list.
std::vector<protocol::VocePartita> voci(int n) {
    std::vector<protocol::VocePartita> out;
    for (int i = n; i >= 1; --i) {
        char id[32];
        // i % 60 keeps the two-digit field below 60 while the six-digit number keeps the ids
        // distinct. An id comes to 22 characters, for instance 20270103-010050-000050, and fits
        // the buffer with its terminator.
        snprintf(id, sizeof id, "20270103-0100%02d-%06d", i % 60, i);
        protocol::VocePartita v{id,
                                i,
                                1798938000 + i,
                                protocol::StatoVoce::Conclusa,
                                {i, protocol::Modo::Tesoro, "giocatore" + std::to_string(i), 4}};
        out.push_back(v);
    }
    return out;
}

// The list passes through the encoder and elencoArrivato instead of being stored by hand, so the
// tests start from the state a real answer would leave.
Stato conElenco(int n) {
    Stato s;
    apriStorico(s);
    elencoArrivato(s, protocol::codifica_elenco(voci(n)));
    return s;
}

// A complete recording in the order its reader expects: heading with the map, one event, the
// outcome, then the closing "fine" line. Its match number, 3, is the one checked once the playback
// opens.
std::string registrazione() {
    std::vector<std::string> mappa(protocol::RIGHE, std::string(protocol::COLONNE, protocol::FEED_LIBERA));
    std::string t = protocol::intestazione_registrazione(3, 1800000000, mappa);
    t += protocol::riga_evento({0, protocol::Atto::Entra, 5, 5, 0, "alice"});
    return t + protocol::riga_esito(100, {3, protocol::Modo::Tempo, "alice", 0}) + "fine\n";
}

// The heading states the byte count of the body. Cutting the result of this call makes the body
// shorter than declared, while cutting the body before the call leaves the two in agreement.
std::string invio(const std::string& corpo) {
    return protocol::intestazione_invio(static_cast<long long>(corpo.size())) + corpo;
}

}  // namespace

TEST(TesoroStoricoPartite, TheCursorStaysOnTheListAndOneRecordingIsAskedForAtATime) {
    Stato s = conElenco(3);
    ASSERT_TRUE(s.partite.caricato);
    ASSERT_EQ(s.partite.voci.size(), 3u);
    struct Caso {
        int tasto;
        std::size_t scelta;
    };
    // The cases share one state and run in order, each starting where the last one left the
    // cursor. In a list of three, up stays at 0, down goes to 1 and 2, two more downs stay at 2,
    // 'k' returns to 1 and 'x' changes nothing. Reordering them changes the expected indexes.
    const Caso casi[] = {{KEY_UP, 0}, {'w', 0}, {KEY_DOWN, 1}, {'s', 2}, {'j', 2}, {KEY_DOWN, 2}, {'k', 1}, {'x', 1}};
    for (const Caso& c : casi) {
        EXPECT_EQ(tastoStorico(s, c.tasto), AzioneStorico::Nessuna) << c.tasto;
        EXPECT_EQ(s.partite.scelta, c.scelta) << c.tasto;
    }
    // The cursor was left on index 1, so the request is the letter R followed by that entry's id.
    EXPECT_EQ(richiestaScelta(s), "R" + s.partite.voci[1].id);
    EXPECT_EQ(tastoStorico(s, '\r'), AzioneStorico::Rivedi);
    // Enter marks a request as pending, and that mark is what makes the following 'r' do nothing.
    // The keys that go back still work while it is set.
    EXPECT_TRUE(s.partite.inArrivo);
    EXPECT_EQ(tastoStorico(s, 'r'), AzioneStorico::Nessuna) << "one request at a time";
    // int{} gives the characters the type of 27, which is Esc; a braced list in a range for must
    // have elements of a single type.
    for (int k : {int{'c'}, int{'C'}, 27}) EXPECT_EQ(tastoStorico(s, k), AzioneStorico::Indietro);

    // With no entries there is no index the cursor may point to, so moving, choosing and building
    // the request must all cope without reading an element.
    Stato vuoto = conElenco(0);
    EXPECT_EQ(tastoStorico(vuoto, KEY_DOWN), AzioneStorico::Nessuna);
    EXPECT_EQ(tastoStorico(vuoto, '\r'), AzioneStorico::Nessuna) << "nothing to play back";
    EXPECT_EQ(richiestaScelta(vuoto), "");
    EXPECT_TRUE(contiene(componiSchermo(vuoto, 24, 80), "Nessuna partita registrata"));
}

TEST(TesoroStoricoPartite, EachAnswerLeavesTheScreenSayingWhatItIs) {
    struct Caso {
        const char* come;
        bool elenco;
        std::string testo;
        Fase fase;
        const char* avviso;
    };
    // elenco picks the handler that receives the text. The two cut recordings differ on purpose:
    // one is cut after the heading was added, so fewer bytes arrive than declared, while the other
    // is cut before, so the length agrees and only reading the recording itself finds the missing
    // part of the map.
    const Caso casi[] = {
        {"a refused list", true, protocol::risposta_rifiuto(protocol::RIFIUTO_TROPPE), Fase::Partite,
         "Il server rifiuta: troppe richieste di partite"},
        {"no answer at all", true, "", Fase::Partite, "il server non offre le partite registrate"},
        {"a list cut short", true, protocol::codifica_elenco(voci(2)).substr(0, 40), Fase::Partite,
         "elenco di partite troncato"},
        {"a recording in place of a list", true, invio(registrazione()), Fase::Partite, "Nessun elenco"},
        {"an unknown recording", false, protocol::risposta_rifiuto(protocol::RIFIUTO_SCONOSCIUTA), Fase::Partite,
         "Il server rifiuta: registrazione sconosciuta"},
        {"a recording cut in transit", false, invio(registrazione()).substr(0, 60), Fase::Partite,
         "registrazione ricevuta a metà"},
        {"no recording", false, invio("ciao\nmondo\n"), Fase::Partite,
         "Partita non leggibile: non è una registrazione di partita"},
        {"a corrupt one", false, invio(registrazione().substr(0, 300)), Fase::Partite,
         "Partita non leggibile: registrazione troncata: la mappa non è intera"},
        {"a whole recording", false, invio(registrazione()), Fase::Rivedi, ""},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.come);
        Stato s = conElenco(2);
        // Set by hand, as if a request were out. Every case must clear it, failures included, or
        // the next request would be held back for good.
        s.partite.inArrivo = true;
        if (c.elenco) elencoArrivato(s, c.testo);
        else registrazioneArrivata(s, c.testo);
        EXPECT_FALSE(s.partite.inArrivo);
        EXPECT_EQ(s.fase, c.fase);
        // For the whole recording the expected text is empty, and an empty text is found in any
        // string, so that case is really judged by the branch below.
        EXPECT_NE(s.partite.avviso.testo.find(c.avviso), std::string::npos) << s.partite.avviso.testo;
        if (c.fase == Fase::Rivedi) {
            // The pointer must be checked before it is used; a failed ASSERT leaves the whole
            // test, not just this case.
            ASSERT_TRUE(s.rivista);
            EXPECT_EQ(s.rivista->partita().partita, 3);
            EXPECT_TRUE(contiene(componiSchermo(s, 24, 80), "Partita 3 - "));
        } else {
            EXPECT_TRUE(contiene(componiSchermo(s, 24, 80), c.avviso));
        }
    }
}

TEST(TesoroStoricoPartite, TheScreenShowsEachOutcomeAndKeepsTheChosenMatchInView) {
    Stato s;
    apriStorico(s);
    EXPECT_TRUE(contiene(componiSchermo(s, 24, 80), "Chiedo l'elenco al server..."));
    auto tutte = voci(50);
    // The doubled backslash puts the written form \x1b in the nickname, not the byte itself. The
    // screen turns it back into one byte and shows that as "?", which gives "b?ob".
    tutte[1].esito = {49, protocol::Modo::Tempo, "b\\x1bob", 2};
    tutte[2].esito = {48, protocol::Modo::Nessuno, "", 0};
    tutte[3].stato = protocol::StatoVoce::Interrotta;
    tutte[0].stato = protocol::StatoVoce::InCorso;
    elencoArrivato(s, protocol::codifica_elenco(tutte));
    Griglia g = componiSchermo(s, 24, 80);
    EXPECT_TRUE(contiene(g, "> n. 50 ")) << g.riga(4);
    EXPECT_TRUE(contiene(g, "in corso"));
    EXPECT_TRUE(contiene(g, "Tempo scaduto: vince b?ob con 2 indizi")) << "an escape byte is no escape";
    EXPECT_TRUE(contiene(g, "Tempo scaduto: nessun vincitore"));
    EXPECT_TRUE(contiene(g, "interrotta"));
    EXPECT_TRUE(contiene(g, "giocatore46 ha trovato il tesoro"));
    // Forty-five steps down from index 0 reach index 45, which is match 50 - 45 = 5. The space
    // after the number in the checks keeps "n. 5 " from matching "n. 50 ".
    for (int i = 0; i < 45; ++i) tastoStorico(s, KEY_DOWN);
    g = componiSchermo(s, 24, 80);
    EXPECT_TRUE(contiene(g, "> n. 5 ")) << "the list scrolls to the cursor";
    EXPECT_FALSE(contiene(g, "n. 50 "));
}
