// The messages of the game's connection: the exact bytes each encoder
// writes, every decoder reading back what its encoder wrote, and the
// decoders given bytes no honest peer sends (cut short, forged, overlong),
// each in a buffer of exactly its length so that a read past it shows.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "messaggi.h"
#include "protocol.h"

namespace {

// The bytes of s in a heap block of exactly their length: a read past the
// end is an out-of-bounds read the sanitizers report.
class Esatti {
 public:
    // An empty s still gets a block of one byte, so vista() has a real pointer to stand on. The
    // members are initialised in the order of their declaration, n_ first; the block takes its
    // size from s and not from n_, and memcpy of zero bytes then does nothing.
    explicit Esatti(const std::string& s) : n_(s.size()), dati_(new char[s.empty() ? 1 : s.size()]) {
        std::memcpy(dati_.get(), s.data(), s.size());
    }
    // An empty input is handed over as a null pointer with length 0, so the "nothing came" and
    // "nothing" cases below also prove that a decoder looks at the length before it touches the
    // pointer.
    const char* dati() const { return n_ == 0 ? nullptr : dati_.get(); }
    std::size_t n() const { return n_; }
    // The view borrows the block and carries no terminator: keep the Esatti alive in a named
    // variable for as long as the view, or anything cut from it, is read.
    std::string_view vista() const { return {dati_.get(), n_}; }

 private:
    std::size_t n_;
    std::unique_ptr<char[]> dati_;
};

// Expected bytes are spelled out by hand instead of being decoded again, since an encoder and a
// decoder that were wrong in the same way would still agree with each other.
TEST(Messaggi, RequestAndCommandBytes) {
    // The code byte goes straight before the nickname with nothing between them, and the colon in
    // the password is not escaped: 'b' + "anna" + ':' + "x:y" + '\n'.
    EXPECT_EQ(protocol::richiesta_sportello(protocol::LOGIN, "anna", "x:y"), "banna:x:y\n");
    EXPECT_EQ(protocol::richiesta_sportello(protocol::REGISTRAZIONE, "", ""), "a:\n");
    struct Caso {
        char tasto;
        int r, c;
        std::string byte;
    };
    // Each literal is given its length of 3, because a std::string built from a plain literal
    // would stop at the first zero byte and "c\0\0" would shrink to "c". In the last case -1
    // becomes 0xff and 200 becomes 0xc8, the low byte of each int.
    const Caso casi[] = {
        {protocol::SU, 3, 19, std::string("w\x03\x13", 3)},
        {protocol::ESCI_DAL_GIOCO, 0, 0, std::string("c\0\0", 3)},
        {protocol::DESTRA, -1, 200, std::string("d\xff\xc8", 3)},  // forged bytes go out as they are
    };
    for (const Caso& k : casi) {
        SCOPED_TRACE(k.byte);
        // The command comes back as a fixed block of bytes with no terminator, hence the copy by
        // data() and size() for the comparison.
        auto cmd = protocol::comando(k.tasto, k.r, k.c);
        EXPECT_EQ(std::string(cmd.data(), cmd.size()), k.byte);
    }
    // A coordinate byte is read as signed on every platform, whether or not plain char is: 0xff
    // gives -1, not 255, while 0x13 gives 19.
    EXPECT_EQ(protocol::coordinata('\xff'), -1);
    EXPECT_EQ(protocol::coordinata('\x13'), 19);
    // Seconds travel with the lowest byte first, so 78 00 00 00 is 7 * 16 + 8 = 120. Four 0xff
    // bytes are -1 in two's complement.
    EXPECT_EQ(protocol::decodifica_tempo("\x78\x00\x00\x00"), 120);
    EXPECT_EQ(protocol::decodifica_tempo("\xff\xff\xff\xff"), -1);
    EXPECT_TRUE(protocol::e_avviso(protocol::VITTORIA));
    EXPECT_TRUE(protocol::e_avviso(protocol::PARTITA_FINITA));
    // A notice and a row share the first byte of a reply, so the highest row of the map must not
    // be taken for a notice.
    EXPECT_FALSE(protocol::e_avviso(static_cast<char>(protocol::RIGHE - 1)));
}

TEST(Messaggi, EncodersWriteTheExactBytes) {
    struct Caso {
        const char* nome;
        std::string byte;
        std::string atteso;
    };
    // One buffer serves all the entries of casi. This works because a braced list is evaluated
    // from left to right and scritto copies the bytes into a string before the next entry
    // overwrites them.
    char buf[256];
    // A negative result is turned into a text that no entry expects, so a refusal shows up as a
    // readable mismatch; cast to size_t, -1 would become an enormous length.
    auto scritto = [&buf](int n) {
        return n < 0 ? std::string("<non entra>") : std::string(buf, static_cast<std::size_t>(n));
    };
    // Coordinates are cut to one byte each: pos(-1, 300, ' ') gives ff 2c 20, since 300 - 256 = 44
    // = 0x2c.
    const auto pos = [](int r, int c, char cella) {
        auto b = protocol::posizione(r, c, cella);
        return std::string(b.data(), b.size());
    };
    // Always four bytes, lowest first: 75 is 4b 00 00 00 and INT32_MAX is ff ff ff 7f. The string
    // is built with an explicit size because most of these values contain zero bytes.
    const auto tempo = [](std::int32_t s) {
        auto b = protocol::risposta_tempo(s);
        return std::string(b.data(), b.size());
    };
    // The treasure text has two blanks before its row and the ordinary clue has one; the decoder
    // depends on this, so both are fixed here. In a users-info line the away mark stands after the
    // score and before the newline, which stays the last byte.
    const Caso casi[] = {
        {"login, C form", scritto(protocol::scrivi_richiesta_sportello(buf, sizeof buf, 'b', "anna", "x:y")),
         "banna:x:y\n"},
        {"registration, C form", scritto(protocol::scrivi_richiesta_sportello(buf, sizeof buf, 'a', "", "")), "a:\n"},
        {"spawn", pos(4, 18, 'O'), std::string("\x04\x12O", 3)},
        {"reply with a clue", pos(0, 0, '+'), std::string("\0\0+", 3)},
        {"forged position", pos(-1, 300, ' '), std::string("\xff\x2c ", 3)},
        {"75 seconds", tempo(75), std::string("\x4b\0\0\0", 4)},
        {"0 seconds", tempo(0), std::string(4, '\0')},
        {"-1 seconds", tempo(-1), std::string(4, '\xff')},
        {"largest", tempo(INT32_MAX), std::string("\xff\xff\xff\x7f", 4)},
        {"smallest", tempo(INT32_MIN), std::string("\0\0\0\x80", 4)},
        {"clue", scritto(protocol::scrivi_testo_indizio(buf, sizeof buf, {12, 3, false})),
         "Il prossimo Indizio si trova in coordinate 12 3\n"},
        {"last clue", scritto(protocol::scrivi_testo_indizio(buf, sizeof buf, {0, 19, true})),
         "Il Tesoro si trova in coordinate  0 19\n"},
        {"users-info line", scritto(protocol::scrivi_riga_info(buf, sizeof buf, "bob", 3, 7, '2', false)),
         "\033[1;34mGiocatore : \033[0mbob\033[1;34m Coordinate : \033[0m[3][7]\033[1;34m Indizi Trovati : "
         "\033[0m2\n"},
        {"users-info line, away", scritto(protocol::scrivi_riga_info(buf, sizeof buf, "b", 0, 19, '0', true)),
         "\033[1;34mGiocatore : \033[0mb\033[1;34m Coordinate : \033[0m[0][19]\033[1;34m Indizi Trovati : "
         "\033[0m0\033[1;33m (assente)\033[0m\n"},
    };
    for (const Caso& k : casi) EXPECT_EQ(k.byte, k.atteso) << k.nome;
}

TEST(Messaggi, FixedBuffersRefuseWhatDoesNotFitAndStayTerminated) {
    char buf[8];
    // Filled with a byte other than NUL, so the terminator found after the first write must have
    // been put there by the encoder.
    std::memset(buf, 'x', sizeof buf);
    // "bab:cd\n" is 7 bytes: with its terminator it just fits.
    EXPECT_EQ(protocol::scrivi_richiesta_sportello(buf, sizeof buf, 'b', "ab", "cd"), 7);
    EXPECT_STREQ(buf, "bab:cd\n");
    // One more character makes "bab:cde\n" 8 bytes, 9 with the terminator, against a buffer of 8.
    // The answer is -1 and not a shortened request, which the peer would read as a different
    // password.
    EXPECT_EQ(protocol::scrivi_richiesta_sportello(buf, sizeof buf, 'b', "ab", "cde"), -1);
    // What a refused write leaves in the buffer is not fixed here, only that it still ends inside
    // its bounds.
    EXPECT_EQ(buf[sizeof buf - 1], '\0');
    EXPECT_EQ(protocol::scrivi_testo_indizio(buf, sizeof buf, {1, 1, false}), -1);
    EXPECT_EQ(protocol::scrivi_riga_info(buf, sizeof buf, "n", 1, 1, '0', false), -1);
    // With a size of 0 there is no room even for the terminator, so the encoder has to refuse
    // before it writes anything.
    EXPECT_EQ(protocol::scrivi_richiesta_sportello(buf, 0, 'b', "", ""), -1);
}

// Every position a byte can carry, forged ones included, comes back as sent.
TEST(Messaggi, CommandsPositionsAndTimesRoundTrip) {
    // Paired by index with tipi below: a key added here needs its type at the same place there.
    // sizeof gives the number of keys because each element is a char.
    const char tasti[] = {
        protocol::SU,          protocol::GIU,  protocol::SINISTRA, protocol::DESTRA, protocol::ESCI_DAL_GIOCO,
        protocol::INFO_UTENTI, protocol::TEMPO};
    // The four directions share the type Mossa, so the type alone does not tell where the player
    // goes; that is why the decoded command also keeps its key, checked in the loop.
    const protocol::TipoComando tipi[] = {protocol::TipoComando::Mossa, protocol::TipoComando::Mossa,
                                          protocol::TipoComando::Mossa, protocol::TipoComando::Mossa,
                                          protocol::TipoComando::Esci,  protocol::TipoComando::InfoUtenti,
                                          protocol::TipoComando::Tempo};
    // The counter is an int so that it can pass SCHAR_MAX and end the loop; a signed char never
    // could.
    for (int r = SCHAR_MIN; r <= SCHAR_MAX; ++r) {
        // The column runs backwards while the row runs forwards: r = -128 goes with c = 127, r = 0
        // with c = -1, r = 127 with c = -128. In 256 steps both take every value of a signed byte,
        // and as they differ in each step, a decoder that swapped them would fail.
        const int c = SCHAR_MAX - (r - SCHAR_MIN);
        for (std::size_t k = 0; k < sizeof tasti; ++k) {
            const auto b = protocol::comando(tasti[k], r, c);
            const protocol::Comando cmd = protocol::leggi_comando(b.data(), b.size());
            ASSERT_EQ(cmd.tipo, tipi[k]) << tasti[k];
            ASSERT_EQ(cmd.tasto, tasti[k]);
            ASSERT_TRUE(cmd.con_posizione);
            ASSERT_EQ(cmd.riga, r);
            ASSERT_EQ(cmd.colonna, c);
        }
        const auto p = protocol::posizione(r, c, protocol::CELLA_OSTACOLO);
        const auto letta = protocol::leggi_posizione(p.data(), p.size());
        // leggi_posizione gives an optional, so the test stops here if it is empty instead of
        // dereferencing it below.
        ASSERT_TRUE(letta);
        EXPECT_EQ(letta->riga, r);
        EXPECT_EQ(letta->colonna, c);
        EXPECT_EQ(letta->cella, protocol::CELLA_OSTACOLO);
        // The decoded position has to judge its own coordinates by the same bounds as dentro_mappa
        // does for those that were sent.
        EXPECT_EQ(letta->nella_mappa(), protocol::dentro_mappa(r, c));
    }
    // 255, 256 and 65536 sit where a value spills into the next byte, so a wrong byte order or a
    // lost carry shows; -1 and the two extremes check that the top bit comes back as the sign.
    for (std::int32_t s : {0, 1, 75, 119, 120, 255, 256, 65536, -1, INT32_MAX, INT32_MIN}) {
        const auto b = protocol::risposta_tempo(s);
        EXPECT_EQ(protocol::leggi_tempo(b.data(), b.size()), s);
    }
}

TEST(Messaggi, RequestsRoundTripThroughTheServersReading) {
    struct Caso {
        std::string nick, password;
    };
    // Only the first colon separates: "bob:a:b::c" gives the nickname "bob" and the password
    // "a:b::c". Blanks around a password are part of it, and bytes above 0x7f pass through
    // untouched.
    const Caso casi[] = {{"anna", "segreta"}, {"bob", "a:b::c"}, {"", ""}, {"x", ""}, {"caff\xc3\xa8", " spazi "}};
    for (const Caso& k : casi) {
        for (char codice : {protocol::REGISTRAZIONE, protocol::LOGIN}) {
            // Kept in a named variable so that the block outlives all the checks on r, whose text
            // is read again by the two calls below.
            const Esatti e(protocol::richiesta_sportello(codice, k.nick, k.password));
            const protocol::Richiesta r = protocol::leggi_richiesta(e.dati(), e.n());
            EXPECT_EQ(r.codice, codice);
            protocol::Credenziali c;
            ASSERT_TRUE(protocol::leggi_credenziali(r.testo, c)) << k.nick;
            EXPECT_EQ(c.nick, k.nick);
            EXPECT_EQ(c.password, k.password);
            // The nickname can also be taken from the request's text on its own, and must then
            // agree with what leggi_credenziali found.
            EXPECT_EQ(protocol::nick_della_richiesta(r.testo), k.nick);
        }
    }
}

TEST(Messaggi, ClueTextsAndUsersInfoRoundTrip) {
    char buf[256];
    for (int r = 0; r < protocol::RIGHE; ++r) {
        for (int c = 0; c < protocol::COLONNE; ++c) {
            for (bool tesoro : {false, true}) {
                const int n = protocol::scrivi_testo_indizio(buf, sizeof buf, {r, c, tesoro});
                // Checked before the cast below, where a -1 would turn into a huge length and the
                // view would run far past buf.
                ASSERT_GT(n, 0);
                // The view covers the n bytes written and not the terminator, so the text ends
                // with its newline, as leggi_testo_indizio requires.
                const auto t = protocol::leggi_testo_indizio(std::string_view(buf, static_cast<std::size_t>(n)));
                ASSERT_TRUE(t);
                EXPECT_EQ(t->riga, r);
                EXPECT_EQ(t->colonna, c);
                EXPECT_EQ(t->tesoro, tesoro);
            }
        }
    }
    // Nicknames that hold pieces of the layout: a nickname cannot hold ":",
    // but it may hold brackets, blanks and the labels' escapes.
    const std::vector<std::string> nick = {"anna", "[1][2]", "a b", "\033[1;34m Coordinate", "x\033[0m", "\xc3\xa8"};
    std::string testo;
    // Each player gets values that follow from the index, so lines that were mixed up would be
    // noticed: k = 3 gives row 3, score '3', away; k = 4 gives row 4, score '4', present.
    for (std::size_t k = 0; k < nick.size(); ++k) {
        const int n = protocol::scrivi_riga_info(buf, sizeof buf, nick[k].c_str(), static_cast<int>(k), 19,
                                                 static_cast<char>('0' + k % 5), k % 2 == 1);
        ASSERT_GT(n, 0);
        // Each line brings its own newline, so appending them is enough to build the list the
        // decoder splits.
        testo.append(buf, static_cast<std::size_t>(n));
    }
    const std::vector<protocol::GiocatoreInfo> letti = protocol::leggi_info_utenti(testo);
    ASSERT_EQ(letti.size(), nick.size());
    for (std::size_t k = 0; k < nick.size(); ++k) {
        // The fourth nickname is the beginning of the label that follows it, so the decoder must
        // look for the whole label, with its " : ", and not for its first characters.
        EXPECT_EQ(letti[k].nick, nick[k]);
        EXPECT_EQ(letti[k].riga, static_cast<int>(k));
        EXPECT_EQ(letti[k].colonna, 19);
        EXPECT_EQ(letti[k].punteggio, static_cast<char>('0' + k % 5));
        EXPECT_EQ(letti[k].assente, k % 2 == 1);
    }
}

TEST(Messaggi, FrontDeskReadingOfHostileBytes) {
    struct Caso {
        const char* nome;
        std::string byte;
        char codice;
        std::string testo;
        bool credenziali;
        std::string nick, password;
    };
    // The first byte is the code and the rest, up to the first NUL, is the text. Credentials need
    // a colon and a newline somewhere after it: "bob\n:" fails because its newline comes first,
    // while in "a\nb:c\n" the earlier newline simply belongs to the nickname "a\nb".
    const Caso casi[] = {
        {"nothing came", "", 0, "", false, "", ""},
        {"code alone", "b", 'b', "", false, "", ""},
        {"no colon", "bbob\n", 'b', "bob\n", false, "", ""},
        {"no final newline", "bbob:pw", 'b', "bob:pw", false, "", ""},
        {"newline then colon", "bbob\n:", 'b', "bob\n:", false, "", ""},
        {"colon and newline only", "b:\n", 'b', ":\n", true, "", ""},
        {"newline inside the nickname", "ba\nb:c\n", 'b', "a\nb:c\n", true, "a\nb", "c"},
        {"text ends at the first NUL", std::string("bbob:pw\n\0tail", 13), 'b', "bob:pw\n", true, "bob", "pw"},
        {"NUL before the colon", std::string("bbo\0b:pw\n", 9), 'b', "bo", false, "", ""},
        {"one byte of another kind", "\xff", '\xff', "", false, "", ""},
        {"long", "a" + std::string(1023, 'x'), 'a', std::string(1023, 'x'), false, "", ""},
    };
    for (const Caso& k : casi) {
        SCOPED_TRACE(k.nome);
        const Esatti e(k.byte);
        const protocol::Richiesta r = protocol::leggi_richiesta(e.dati(), e.n());
        EXPECT_EQ(r.codice, k.codice);
        EXPECT_EQ(std::string(r.testo), k.testo);
        // Filled beforehand so that a failed read can be seen to leave both fields as they were;
        // with empty fields, "unchanged" and "cleared" would look the same.
        protocol::Credenziali c{"prima", "prima"};
        EXPECT_EQ(protocol::leggi_credenziali(r.testo, c), k.credenziali);
        EXPECT_EQ(c.nick, k.credenziali ? k.nick : "prima");
        EXPECT_EQ(c.password, k.credenziali ? k.password : "prima");
    }
    // The byte after the 'y' decides: followed by another answer, 'y' or 'n', the first one is a
    // leftover; followed by 0x05 it is the answer itself and the row has already begun.
    EXPECT_TRUE(protocol::e_y_vagante('y', 'n'));
    EXPECT_TRUE(protocol::e_y_vagante('y', 'y'));
    EXPECT_FALSE(protocol::e_y_vagante('y', '\x05'));  // a real "y" and the spawn's row
    EXPECT_FALSE(protocol::e_y_vagante('n', 'y'));
}

TEST(Messaggi, GameReadingOfHostileBytes) {
    using protocol::TipoComando, protocol::TipoRisposta;
    // The same bytes are read in both directions, as a command (comando, con_posizione) and as a
    // reply to a move (risposta, lunghezza).
    struct Caso {
        const char* nome;
        std::string byte;
        TipoComando comando;
        bool con_posizione;
        TipoRisposta risposta;
        std::size_t lunghezza;
    };
    // A command's type comes from its first byte alone and its position needs all three, so "w" is
    // already a move but has no position. A reply is complete after one byte if that is a notice
    // and after three otherwise; lunghezza is what the caller may consume, 0 while more must
    // arrive. Of the five bytes of the last case three are taken and two remain.
    const Caso casi[] = {
        {"nothing", "", TipoComando::Ignoto, false, TipoRisposta::Incompleta, 0},
        {"a move key alone", "w", TipoComando::Mossa, false, TipoRisposta::Incompleta, 0},
        {"two bytes", "d\x01", TipoComando::Mossa, false, TipoRisposta::Incompleta, 0},
        {"a whole command", "s\x01\x02", TipoComando::Mossa, true, TipoRisposta::Posizione, 3},
        {"unknown key", "q\x01\x02", TipoComando::Ignoto, true, TipoRisposta::Posizione, 3},
        {"NUL key", std::string(3, '\0'), TipoComando::Ignoto, true, TipoRisposta::Posizione, 3},
        {"victory, then more", "v\x01\x02", TipoComando::Ignoto, true, TipoRisposta::Vittoria, 1},
        {"match over alone", "f", TipoComando::Ignoto, false, TipoRisposta::Finita, 1},
        {"time request", "t", TipoComando::Tempo, false, TipoRisposta::Incompleta, 0},
        {"users info, longer", "i\x7f\x80zz", TipoComando::InfoUtenti, true, TipoRisposta::Posizione, 3},
    };
    for (const Caso& k : casi) {
        SCOPED_TRACE(k.nome);
        const Esatti e(k.byte);
        const protocol::Comando c = protocol::leggi_comando(e.dati(), e.n());
        EXPECT_EQ(c.tipo, k.comando);
        EXPECT_EQ(c.con_posizione, k.con_posizione);
        const protocol::RispostaMossa r = protocol::leggi_risposta_mossa(e.dati(), e.n());
        EXPECT_EQ(r.tipo, k.risposta);
        EXPECT_EQ(r.lunghezza, k.lunghezza);
        // These two readers look at the length and not at the values: any three bytes make a
        // position and any four a time, with longer input accepted too.
        EXPECT_EQ(protocol::leggi_posizione(e.dati(), e.n()).has_value(), e.n() >= protocol::LUNG_POSIZIONE);
        EXPECT_EQ(protocol::leggi_tempo(e.dati(), e.n()).has_value(), e.n() >= protocol::LUNG_TEMPO);
    }
}

TEST(Messaggi, TextReadingOfHostileBytes) {
    // The labels are written out here, so a changed label in the protocol's code makes "well
    // formed" fail instead of passing unnoticed.
    const std::string L1 = "\033[1;34mGiocatore : \033[0m";
    const std::string L2 = "\033[1;34m Coordinate : \033[0m";
    const std::string L3 = "\033[1;34m Indizi Trovati : \033[0m";
    struct Caso {
        const char* nome;
        std::string riga;
        bool buona;
    };
    // A line is passed without its newline. The score is exactly one byte, so both none and "22"
    // are refused, and the coordinates must be bare digits that fit an int: 99999999999 is beyond
    // 2147483647.
    const Caso info[] = {
        {"well formed", L1 + "bob" + L2 + "[3][7]" + L3 + "2", true},
        {"empty nickname", L1 + L2 + "[3][7]" + L3 + "2", true},
        {"no score", L1 + "bob" + L2 + "[3][7]" + L3, false},
        {"two score bytes", L1 + "bob" + L2 + "[3][7]" + L3 + "22", false},
        {"letters for a row", L1 + "bob" + L2 + "[a][7]" + L3 + "2", false},
        {"blank in the row", L1 + "bob" + L2 + "[ 3][7]" + L3 + "2", false},
        {"row past int", L1 + "bob" + L2 + "[99999999999][7]" + L3 + "2", false},
        {"one coordinate", L1 + "bob" + L2 + "[3]" + L3 + "2", false},
        {"bytes after the coordinates", L1 + "bob" + L2 + "[3][7]x" + L3 + "2", false},
        {"unclosed bracket", L1 + "bob" + L2 + "[3][7" + L3 + "2", false},
        {"no first label", "bob" + L2 + "[3][7]" + L3 + "2", false},
        {"labels cut short", L1.substr(0, 5), false},
        {"away mark alone", protocol::INFO_ASSENTE, false},
        {"nothing", "", false},
    };
    for (const Caso& k : info) {
        const Esatti e(k.riga);
        EXPECT_EQ(protocol::leggi_riga_info(e.vista()).has_value(), k.buona) << k.nome;
    }
    // Clue texts keep their newline and it is required. The last case has 37 characters of text
    // and a NUL, hence the length 38: without it the literal would end before the NUL and the case
    // would test a missing byte instead.
    const Caso indizi[] = {
        {"well formed", "Il prossimo Indizio si trova in coordinate 4 17\n", true},
        {"a sign", "Il prossimo Indizio si trova in coordinate +4 17\n", false},
        {"past int", "Il prossimo Indizio si trova in coordinate 4 99999999999\n", false},
        {"off the map", "Il Tesoro si trova in coordinate  20 0\n", false},
        {"cut short", "Il Tesoro si trova in coordinate  2", false},
        {"just the words", "Il prossimo Indizio si trova in coordinate ", false},
        {"NUL in place of the newline", std::string("Il Tesoro si trova in coordinate  2 2\0", 38), false},
    };
    for (const Caso& k : indizi) {
        const Esatti e(k.riga);
        EXPECT_EQ(protocol::leggi_testo_indizio(e.vista()).has_value(), k.buona) << k.nome;
    }
    // Junk lines between players are skipped, the players around them kept.
    const std::string testo = L1 + "a" + L2 + "[1][1]" + L3 + "1\n\n\xff\xfe\n" + L1 + "b" + L2 + "[2][2]" + L3 + "0";
    const auto letti = protocol::leggi_info_utenti(testo);
    // The second player's line has no newline at the end of the text and still counts. The size is
    // asserted first because letti[1] is read next.
    ASSERT_EQ(letti.size(), 2U);
    EXPECT_EQ(letti[1].nick, "b");
}

}  // namespace
