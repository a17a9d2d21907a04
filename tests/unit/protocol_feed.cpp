// The watchers' feed: frames as the server encodes them and as a reader takes
// them back, from bytes that arrive in pieces of any size or are not a feed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feed.h"
#include "protocol.h"

namespace {

using protocol::Istantanea;
using protocol::LettoreFeed;

// Checks the feed's text frames in both directions. Two builders give a running and a finished
// match; codifica_feed turns them into text, leggi_a_pezzi pushes text into a LettoreFeed in
// chunks and gathers the frames, and uguali compares them field by field. Other tests write frames
// by hand to see what the reader skips, ignores or stops at. A stream must open with the header
// line, hence INTESTAZIONE in front of the frames, and a reader keeps state between calls, so
// separate cases use separate readers.
const std::string INTESTAZIONE = std::string(protocol::FEED_INTESTAZIONE) + "\n";

// The outcome is that of match 2 while match 3 runs, and the standings list two of seven
// nicknames, so neither pair of numbers can be mixed up unnoticed.
Istantanea partita_in_corso() {
    Istantanea s;
    s.partita = 3;
    s.secondi = 17;
    s.stato = protocol::StatoPartita::InCorso;
    // Positions touch both edges, 0 and 19. One nickname has spaces, which the format allows
    // because the nickname ends its line; another holds a literal backslash sequence, which must
    // come back as it is and not be escaped again. The 42 marks the second player as away.
    s.giocatori = {{"alice", 4, 11, 1}, {"bot 2 con spazi", 19, 0, 0, 42}, {"\\x07campana", 0, 19, 3}};
    s.esito = protocol::EsitoFeed{2, protocol::Modo::Tempo, "alice", 2};
    s.classifica = {{"alice", 3, 1}, {"bot 2 con spazi", 1, 0}};
    s.nicknames_in_classifica = 7;
    return s;
}

Istantanea partita_finita() {
    Istantanea s;
    s.partita = 4;
    s.secondi = 61;
    s.stato = protocol::StatoPartita::Finita;
    s.giocatori = {{"alice", 5, 5, 4}};
    s.esito = protocol::EsitoFeed{4, protocol::Modo::Tesoro, "alice", 4};
    // The map needs all its rows at full width, since the reader refuses one that is short.
    s.mappa.assign(protocol::RIGHE, std::string(protocol::COLONNE, protocol::FEED_LIBERA));
    s.mappa[5][5] = protocol::FEED_GIOCATORE;
    s.mappa[5][6] = protocol::FEED_TESORO;
    s.mappa[0][0] = protocol::FEED_OSTACOLO;
    s.mappa[1][1] = '0';
    s.mappa[2][2] = '3';
    s.nicknames_in_classifica = 0;
    return s;
}

// ASSERT leaves only this function, not the calling test. The size checks come before the loops so
// that b is never indexed past its end.
void uguali(const Istantanea& a, const Istantanea& b) {
    EXPECT_EQ(a.partita, b.partita);
    EXPECT_EQ(a.avvio, b.avvio);
    EXPECT_EQ(a.secondi, b.secondi);
    EXPECT_EQ(a.stato, b.stato);
    ASSERT_EQ(a.giocatori.size(), b.giocatori.size());
    for (std::size_t i = 0; i < a.giocatori.size(); ++i) {
        EXPECT_EQ(a.giocatori[i].nick, b.giocatori[i].nick);
        EXPECT_EQ(a.giocatori[i].riga, b.giocatori[i].riga);
        EXPECT_EQ(a.giocatori[i].colonna, b.giocatori[i].colonna);
        EXPECT_EQ(a.giocatori[i].indizi, b.giocatori[i].indizi);
        EXPECT_EQ(a.giocatori[i].assente, b.giocatori[i].assente);
    }
    // Both must have an outcome or both lack one before b.esito is dereferenced below.
    ASSERT_EQ(a.esito.has_value(), b.esito.has_value());
    if (a.esito) {
        EXPECT_EQ(a.esito->partita, b.esito->partita);
        EXPECT_EQ(a.esito->modo, b.esito->modo);
        EXPECT_EQ(a.esito->vincitore, b.esito->vincitore);
        EXPECT_EQ(a.esito->indizi, b.esito->indizi);
    }
    EXPECT_EQ(a.mappa, b.mappa);
    ASSERT_EQ(a.classifica.size(), b.classifica.size());
    for (std::size_t i = 0; i < a.classifica.size(); ++i) {
        EXPECT_EQ(a.classifica[i].nick, b.classifica[i].nick);
        EXPECT_EQ(a.classifica[i].tesoro, b.classifica[i].tesoro);
        EXPECT_EQ(a.classifica[i].tempo, b.classifica[i].tempo);
    }
    EXPECT_EQ(a.nicknames_in_classifica, b.nicknames_in_classifica);
}

// Feeds the bytes in pieces of the given size and collects every frame.
std::vector<Istantanea> leggi_a_pezzi(LettoreFeed& l, const std::string& byte, std::size_t pezzo,
                                      LettoreFeed::Esito* ultimo_esito = nullptr) {
    std::vector<Istantanea> frame;
    for (std::size_t i = 0; i < byte.size(); i += pezzo) {
        std::size_t n = std::min(pezzo, byte.size() - i);
        l.aggiungi(byte.data() + i, n);
        // One chunk can complete several frames, so the reader is emptied before more bytes go in.
        // Each frame is copied out before the next call to prossimo, and ultimo_esito keeps the
        // last outcome other than Niente.
        for (LettoreFeed::Esito e; (e = l.prossimo()) != LettoreFeed::Esito::Niente;) {
            if (ultimo_esito) *ultimo_esito = e;
            if (e == LettoreFeed::Esito::Frame) frame.push_back(l.ultima());
        }
    }
    return frame;
}

TEST(Feed, FramesComeBackWholeThroughTheReaderInPiecesOfAnySize) {
    // The default Istantanea at the end covers a frame with no players, outcome, map or standings.
    std::string flusso = INTESTAZIONE + protocol::codifica_feed(partita_in_corso()) +
                         protocol::codifica_feed(partita_finita()) + protocol::codifica_feed(Istantanea{});
    // Size 1 splits the stream at every possible point, while the full size makes one call deliver
    // all three frames at once.
    for (std::size_t pezzo : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}, flusso.size()}) {
        SCOPED_TRACE("pezzo " + std::to_string(pezzo));
        LettoreFeed l;
        std::vector<Istantanea> frame = leggi_a_pezzi(l, flusso, pezzo);
        ASSERT_EQ(frame.size(), 3u);
        uguali(frame[0], partita_in_corso());
        uguali(frame[1], partita_finita());
        uguali(frame[2], Istantanea{});
    }
}

TEST(Feed, EncodingIsTheDocumentedText) {
    Istantanea s = partita_in_corso();
    // With one player and one standing left, the expected text shows that "classifica 1 7" gives
    // the lines that follow and then the total of nicknames, which the cut does not change.
    s.giocatori.resize(1);
    s.classifica.resize(1);
    EXPECT_EQ(protocol::codifica_feed(s),
              "partita 3 17 in_corso\n"
              "giocatori 1\n"
              "g 4 11 1 alice\n"
              "esito 2 tempo 2 alice\n"
              "classifica 1 7\n"
              "c 3 1 alice\n"
              "fine\n");
    Istantanea vuota;
    // With no winner the outcome line stops after its clue count: "esito 1 nessuno 0" has no name
    // and no trailing space.
    vuota.esito = protocol::EsitoFeed{1, protocol::Modo::Nessuno, "", 0};
    EXPECT_EQ(protocol::codifica_feed(vuota),
              "partita 0 0 attesa\ngiocatori 0\nesito 1 nessuno 0\nclassifica 0 0\nfine\n");
}

// A player away (its connection dropped, its place kept) is told by a line
// after its own: a reader of the same version that does not know the line
// still takes the frame, with the player where it stands.
TEST(Feed, APlayerAwayIsToldByALineAfterItsOwn) {
    Istantanea s = partita_in_corso();
    s.giocatori.resize(2);
    // Zero is a real value and differs from not being away: it writes "assente 0", whereas a
    // player who is present gets no such line, as in the encoding test above.
    s.giocatori[0].assente = 0;
    const std::string byte = protocol::codifica_feed(s);
    EXPECT_NE(byte.find("g 4 11 1 alice\nassente 0\ng 19 0 0 bot 2 con spazi\nassente 42\nesito"), std::string::npos)
        << byte;
    LettoreFeed l;
    std::vector<Istantanea> frame = leggi_a_pezzi(l, INTESTAZIONE + byte, 3);
    ASSERT_EQ(frame.size(), 1u);
    uguali(frame[0], s);

    struct Caso {
        const char* come;
        std::string frame;
    };
    // The line applies to the player line before it, at most once and with a number that is not
    // negative. Breaking this costs the whole frame, not just the line.
    const std::vector<Caso> casi = {
        {"before any player", "partita 1 0 in_corso\ngiocatori 1\nassente 3\ng 1 1 0 a\nclassifica 0 0\nfine\n"},
        {"twice for one player",
         "partita 1 0 in_corso\ngiocatori 1\ng 1 1 0 a\nassente 3\nassente 3\nclassifica 0 0\nfine\n"},
        {"not a number", "partita 1 0 in_corso\ngiocatori 1\ng 1 1 0 a\nassente -3\nclassifica 0 0\nfine\n"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.come);
        LettoreFeed cattivo;
        EXPECT_TRUE(leggi_a_pezzi(cattivo, INTESTAZIONE + c.frame, 4).empty());
    }
}

TEST(Feed, NoTextCanBreakALineAndTheStandingsAreCutAtTheirBound) {
    Istantanea s;
    // Written raw, this nickname would close the frame and open a forged match 9. The encoder
    // turns each line feed into the four characters \x0a, and the reader hands that text back
    // without undoing it.
    s.giocatori = {{"a\nfine\npartita 9 9 finita", 0, 0, 0}};
    // Five entries above the bound: the encoder drops them from the list, but
    // nicknames_in_classifica still carries the full total, so a reader can tell that the list was
    // cut.
    s.classifica.assign(protocol::FEED_MAX_CLASSIFICA + 5, protocol::VoceClassifica{"x\r\ny", 1, 0});
    s.nicknames_in_classifica = static_cast<long>(s.classifica.size());
    std::string byte = protocol::codifica_feed(s);
    EXPECT_EQ(byte.find("\nfine\npartita"), std::string::npos);
    LettoreFeed l;
    std::vector<Istantanea> frame = leggi_a_pezzi(l, INTESTAZIONE + byte, 5);
    ASSERT_EQ(frame.size(), 1u);
    ASSERT_EQ(frame[0].giocatori.size(), 1u);
    EXPECT_EQ(frame[0].giocatori[0].nick, "a\\x0afine\\x0apartita 9 9 finita");
    EXPECT_EQ(frame[0].classifica.size(), protocol::FEED_MAX_CLASSIFICA);
    EXPECT_EQ(frame[0].classifica[0].nick, "x\\x0d\\x0ay");
    EXPECT_EQ(frame[0].nicknames_in_classifica, static_cast<long>(protocol::FEED_MAX_CLASSIFICA + 5));
}

// Each broken frame sits between two good ones: the reader skips it and
// still takes the next.
TEST(Feed, MalformedFramesAreSkippedAndTheNextOneIsRead) {
    const std::string buono = protocol::codifica_feed(partita_in_corso());
    struct Caso {
        const char* come;
        std::string frame;
    };
    // The announced counts must match the lines that follow, numbers must be whole and in range,
    // and the standings line is required even when empty. The last case has no "fine": the next
    // "partita" line drops the unfinished frame and starts a new one, so the good frame after it
    // is not lost.
    const std::vector<Caso> casi = {
        {"fewer players than announced", "partita 1 0 in_corso\ngiocatori 2\ng 1 1 0 a\nclassifica 0 0\nfine\n"},
        {"more players than announced", "partita 1 0 in_corso\ngiocatori 0\ng 1 1 0 a\nclassifica 0 0\nfine\n"},
        {"row off the map", "partita 1 0 in_corso\ngiocatori 1\ng 20 1 0 a\nclassifica 0 0\nfine\n"},
        {"negative column", "partita 1 0 in_corso\ngiocatori 1\ng 1 -1 0 a\nclassifica 0 0\nfine\n"},
        {"player with no nickname", "partita 1 0 in_corso\ngiocatori 1\ng 1 1 0\nclassifica 0 0\nfine\n"},
        {"number with junk", "partita 1x 0 in_corso\ngiocatori 0\nclassifica 0 0\nfine\n"},
        {"number too big", "partita 99999999999999999999999 0 in_corso\ngiocatori 0\nclassifica 0 0\nfine\n"},
        {"unknown state", "partita 1 0 boh\ngiocatori 0\nclassifica 0 0\nfine\n"},
        {"no standings line", "partita 1 0 in_corso\ngiocatori 0\nfine\n"},
        {"no players line", "partita 1 0 in_corso\nclassifica 0 0\nfine\n"},
        {"too many standings", "partita 1 0 in_corso\ngiocatori 0\nclassifica 101 200\nfine\n"},
        {"outcome nobody with a name", "partita 1 0 attesa\ngiocatori 0\nesito 1 nessuno 0 x\nclassifica 0 0\nfine\n"},
        {"outcome treasure with no name", "partita 1 0 attesa\ngiocatori 0\nesito 1 tesoro 4\nclassifica 0 0\nfine\n"},
        {"map with a bad cell", "partita 1 0 finita\ngiocatori 0\nmappa ...................X\nclassifica 0 0\nfine\n"},
        {"map of too few rows", "partita 1 0 finita\ngiocatori 0\nmappa ....................\nclassifica 0 0\nfine\n"},
        {"a frame cut by the next one", "partita 1 0 in_corso\ngiocatori 1\n"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.come);
        LettoreFeed l;
        std::string flusso = INTESTAZIONE;
        flusso += buono;
        flusso += c.frame;
        flusso += buono;
        std::vector<Istantanea> frame = leggi_a_pezzi(l, flusso, 3);
        // Exactly two frames means that the broken one was not delivered and that it did not take
        // the following good one with it.
        ASSERT_EQ(frame.size(), 2u);
        uguali(frame[1], partita_in_corso());
    }
}

TEST(Feed, UnknownLinesAreIgnoredAndOverlongLinesDropped) {
    std::string buono = protocol::codifica_feed(partita_in_corso());
    std::string con_estranee = buono;
    // The first "giocatori" comes right after the match line, so both foreign lines sit inside an
    // open frame. They must be passed over without spoiling it.
    con_estranee.insert(con_estranee.find("giocatori"), "vento 3 nord\n" + std::string(100000, 'z') + "\n");
    // Outside a frame, "fine" closes nothing and must not yield an empty frame.
    std::string fuori_frame = "nota fuori da un frame\nfine\n";
    LettoreFeed l;
    std::vector<Istantanea> frame = leggi_a_pezzi(l, INTESTAZIONE + fuori_frame + con_estranee + buono, 512);
    ASSERT_EQ(frame.size(), 2u);
    uguali(frame[0], partita_in_corso());

    // A stream that never ends its line holds the reader to a bounded buffer.
    LettoreFeed senza_fine;
    senza_fine.aggiungi(INTESTAZIONE.data(), INTESTAZIONE.size());
    std::string pezzo(4096, 'y');
    // This pushes 1000 * 4096 = 4,096,000 bytes without a line end. The header has already been
    // accepted, so the endless line is merely dropped; on the first line it would make the stream
    // foreign, as the test below shows.
    for (int i = 0; i < 1000; ++i) {
        senza_fine.aggiungi(pezzo.data(), pezzo.size());
        EXPECT_EQ(senza_fine.prossimo(), LettoreFeed::Esito::Niente);
    }
    // The line feed ends the overlong line, and the reader must take the very next frame.
    std::string dopo = "\n" + buono;
    EXPECT_EQ(leggi_a_pezzi(senza_fine, dopo, dopo.size()).size(), 1u);
}

TEST(Feed, ARefusalOrAForeignFirstLineStopsTheReader) {
    struct Caso {
        const char* come;
        std::string byte;
        LettoreFeed::Esito esito;
        std::string motivo;
    };
    const std::string frame = protocol::codifica_feed(partita_in_corso());
    // The byte "n" is judged foreign without waiting for a line end, so a reader connected to a
    // game server does not hang on it. A refusal may end in a carriage return and line feed, and
    // motivo gives it without either. Good frames placed after a refusal or a foreign line must
    // not be delivered.
    const std::vector<Caso> casi = {
        {"too many watchers", INTESTAZIONE + std::string(protocol::FEED_RIFIUTO_TROPPI) + "\n" + frame,
         LettoreFeed::Esito::Rifiutato, std::string(protocol::FEED_RIFIUTO_TROPPI)},
        {"too many from this address", INTESTAZIONE + std::string(protocol::FEED_RIFIUTO_INDIRIZZO) + "\r\n",
         LettoreFeed::Esito::Rifiutato, std::string(protocol::FEED_RIFIUTO_INDIRIZZO)},
        {"a game server's reply byte", "n", LettoreFeed::Esito::Estraneo, ""},
        {"a game server's reply and more", "n\n" + frame, LettoreFeed::Esito::Estraneo, ""},
        {"another version", "tesoro-feed 2\n" + frame, LettoreFeed::Esito::Estraneo, ""},
        {"a frame with no header", frame, LettoreFeed::Esito::Estraneo, ""},
        {"an endless first line", std::string(5000, 'h') + "\n" + INTESTAZIONE + frame, LettoreFeed::Esito::Estraneo,
         ""},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.come);
        LettoreFeed l;
        LettoreFeed::Esito ultimo = LettoreFeed::Esito::Niente;
        std::vector<Istantanea> frame_letti = leggi_a_pezzi(l, c.byte, 1, &ultimo);
        EXPECT_TRUE(frame_letti.empty());
        EXPECT_EQ(ultimo, c.esito);
        EXPECT_EQ(l.motivo(), c.motivo);
        // The verdict is given once. After it the reader stays stopped: even a valid frame gives
        // Niente.
        l.aggiungi(frame.data(), frame.size());
        EXPECT_EQ(l.prossimo(), LettoreFeed::Esito::Niente);
    }
}

// While a match runs nothing tells its cells: the encoder leaves out a map it
// was given, and a reader refuses one it is sent.
TEST(Feed, TheMapOfARunningMatchIsNeverWrittenNorTaken) {
    Istantanea s = partita_finita();
    // Only the state changes and the filled map stays in s, so its absence from the text is the
    // encoder's doing.
    s.stato = protocol::StatoPartita::InCorso;
    std::string byte = protocol::codifica_feed(s);
    EXPECT_EQ(byte.find("mappa"), std::string::npos);
    EXPECT_EQ(byte.find('#'), std::string::npos);
    EXPECT_EQ(byte.find('@'), std::string::npos);

    std::string forzato = protocol::codifica_feed(partita_finita());
    // The first "finita" is the state on the match line. Swapping it there leaves the map lines
    // under a running match, a text the encoder itself would not produce.
    forzato.replace(forzato.find("finita"), 6, "in_corso");
    LettoreFeed l;
    EXPECT_TRUE(leggi_a_pezzi(l, INTESTAZIONE + forzato, 9).empty());
}

}  // namespace

// The server's run goes in a line of its own after the match's; a word that
// is no run identity is neither written nor taken.
TEST(Feed, TheServersRunIsALineOfItsOwn) {
    Istantanea s;
    s.avvio = "9f3a0c11d2e4b567";
    EXPECT_EQ(protocol::codifica_feed(s),
              "partita 0 0 attesa\navvio 9f3a0c11d2e4b567\ngiocatori 0\nclassifica 0 0\nfine\n");
    // A space, 33 characters where 16 are accepted, and characters outside letters and digits. The
    // encoder leaves the line out but still writes the frame, so the bad line has to be built by
    // hand below to reach the reader.
    for (const std::string& cattivo : {std::string("a b"), std::string(33, 'a'), std::string("<x>")}) {
        s.avvio = cattivo;
        EXPECT_EQ(protocol::codifica_feed(s).find("avvio"), std::string::npos) << cattivo;
        LettoreFeed l;
        std::string flusso = INTESTAZIONE;
        flusso += "partita 0 0 attesa\navvio ";
        flusso += cattivo;
        flusso += "\ngiocatori 0\nclassifica 0 0\nfine\n";
        std::vector<Istantanea> frame = leggi_a_pezzi(l, flusso, 7);
        EXPECT_TRUE(frame.empty()) << "a malformed run line spoils its frame: " << cattivo;
    }
    // Three characters are enough: a run identity has no fixed length.
    s.avvio = "abc";
    LettoreFeed l;
    std::vector<Istantanea> frame = leggi_a_pezzi(l, INTESTAZIONE + protocol::codifica_feed(s), 3);
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(frame[0].avvio, "abc");
}
