// The recorded matches over the game's port: the list and the recording
// answers come back as they were encoded, a hostile or broken answer is
// refused with what is wrong, the outcome is found from a recording's last
// lines alone, and a directory's listing takes only what is named and
// shaped as a recording, bounded.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "archivio.h"
#include "partite.h"
#include "registrazione.h"
#include "server_process.h"

namespace {

using protocol::Modo;
using protocol::RispostaPartite;
using protocol::StatoVoce;
using protocol::VocePartita;

// Entries for the round trip, one for each outcome and state, newest first. The times agree with
// the ids read as UTC: 01:15:02 is 1798938902, and 01:12:00 is 182 seconds earlier, 1798938720.
// The winner "b\\x1bob" holds a backslash and the letters after it, not an escape byte. Only a
// concluded match has an outcome filled in.
std::vector<VocePartita> voci() {
    return {
        {"20270103-011502-000003", 3, 1798938902, StatoVoce::InCorso, {}},
        {"20270103-011200-000002", 2, 1798938720, StatoVoce::Conclusa, {2, Modo::Tesoro, "alice con spazi", 4}},
        {"20270103-011000-000001", 1, 1798938600, StatoVoce::Conclusa, {1, Modo::Tempo, "b\\x1bob", 2}},
        {"20270102-230000-000009", 9, 1798930800, StatoVoce::Conclusa, {9, Modo::Nessuno, "", 0}},
        {"20270102-220000-000008", 8, 1798927200, StatoVoce::Interrotta, {}},
    };
}

TEST(Partite, TheListComesBackAsEncodedNewestFirst) {
    const std::vector<VocePartita> attese = voci();
    // Encoded from a named vector because the same entries are compared one by one further down.
    const std::string testo = protocol::codifica_elenco(attese);
    std::string errore;
    auto r = protocol::leggi_risposta_partite(testo, errore);
    ASSERT_TRUE(r.has_value()) << errore << "\n" << testo;
    ASSERT_EQ(r->tipo, RispostaPartite::Tipo::Elenco);
    // Asserted before the loop, which indexes both vectors up to the length of the expected one.
    ASSERT_EQ(r->voci.size(), attese.size());
    for (std::size_t i = 0; i < attese.size(); ++i) {
        SCOPED_TRACE(i);
        const VocePartita& a = attese[i];
        const VocePartita& b = r->voci[i];
        EXPECT_EQ(b.id, a.id);
        EXPECT_EQ(b.partita, a.partita);
        EXPECT_EQ(b.inizio, a.inizio);
        EXPECT_EQ(b.stato, a.stato);
        // A match in progress or interrupted sends no outcome, so there is nothing more to
        // compare.
        if (a.stato != StatoVoce::Conclusa) continue;
        EXPECT_EQ(b.esito.modo, a.esito.modo);
        EXPECT_EQ(b.esito.indizi, a.esito.indizi);
        EXPECT_EQ(b.esito.vincitore, a.esito.vincitore);
        // An entry's line carries the match number once, and the decoder has to copy it into the
        // outcome too.
        EXPECT_EQ(b.esito.partita, a.partita);
    }
    // An empty list is a list too.
    auto vuoto = protocol::leggi_risposta_partite(protocol::codifica_elenco({}), errore);
    ASSERT_TRUE(vuoto.has_value()) << errore;
    EXPECT_EQ(vuoto->tipo, RispostaPartite::Tipo::Elenco);
    EXPECT_TRUE(vuoto->voci.empty());
}

TEST(Partite, TheEncoderKeepsItsBoundAndLeavesOutWhatCouldNotBeRead) {
    std::vector<VocePartita> tante;
    // Starting from 10 keeps the last part of the id at six digits: i = 0 gives 000010 and i = 79
    // gives 000089. A shorter number would spoil the shape and the entry would be left out for the
    // wrong reason.
    for (int i = 0; i < 80; ++i) tante.push_back({"20270103-011502-0000" + std::to_string(10 + i), i, 0, {}, {}});
    // The three bad entries are put at the front, where they would come first in the answer if
    // they were let through. This one has a path in place of an id.
    tante.insert(tante.begin(), {"../utenti.txt", 1, 0, StatoVoce::Interrotta, {}});
    // A newline inside the winner's name would break the entry's line in two and make the whole
    // list unreadable for the decoder.
    tante.insert(tante.begin(), {"20270103-011502-000001", 1, 0, StatoVoce::Conclusa, {1, Modo::Tesoro, "a\nb", 4}});
    tante.insert(tante.begin(), {"20270103-011502-000002",
                                 2,
                                 0,
                                 StatoVoce::Conclusa,
                                 {2, Modo::Tempo, std::string(protocol::MAX_NICK_VOCE + 1, 'n'), 4}});
    std::string errore;
    auto r = protocol::leggi_risposta_partite(protocol::codifica_elenco(tante), errore);
    ASSERT_TRUE(r.has_value()) << errore;
    // The full number of entries comes back, so those left out do not use up places within the
    // bound: counted, they would leave three fewer.
    ASSERT_EQ(r->voci.size(), protocol::PARTITE_ELENCATE);
    EXPECT_EQ(r->voci.front().id, "20270103-011502-000010") << "the three bad entries are left out";
}

TEST(Partite, ARecordingAndARefusalComeBackAsSent) {
    // The body has line breaks, words that look like a header and a NUL, so only a reader that
    // goes by the announced size gets it back whole. The NUL is added as a char because it would
    // end a literal.
    const std::string corpo = std::string("tesoro-partita 1\npartita 1 2\n") + '\0' + " e altri byte\n";
    std::string errore;
    // The body is a view into the text read, which must outlive it.
    const std::string risposta = protocol::intestazione_invio(static_cast<long long>(corpo.size())) + corpo;
    auto r = protocol::leggi_risposta_partite(risposta, errore);
    ASSERT_TRUE(r.has_value()) << errore;
    EXPECT_EQ(r->tipo, RispostaPartite::Tipo::Registrazione);
    EXPECT_EQ(r->corpo, corpo);
    // Named for the same reason as risposta: vuota->corpo looks into it after the call has
    // returned.
    const std::string senza_byte = protocol::intestazione_invio(0);
    auto vuota = protocol::leggi_risposta_partite(senza_byte, errore);
    ASSERT_TRUE(vuota.has_value()) << errore;
    // A recording of zero bytes is a valid answer with an empty body, distinct from a refusal.
    EXPECT_TRUE(vuota->corpo.empty());
    auto no = protocol::leggi_risposta_partite(protocol::risposta_rifiuto(protocol::RIFIUTO_TROPPE), errore);
    ASSERT_TRUE(no.has_value()) << errore;
    EXPECT_EQ(no->tipo, RispostaPartite::Tipo::Rifiuto);
    EXPECT_EQ(no->motivo, protocol::RIFIUTO_TROPPE);
}

TEST(Partite, HostileOrBrokenAnswersAreRefusedWithWhatIsWrong) {
    const std::string h = std::string(protocol::PARTITE_INTESTAZIONE) + "\n";
    const std::string buona = "voce 20270103-011200-000002 2 1798938720 tesoro 4 alice\n";
    std::string molte = h;
    for (std::size_t i = 0; i <= protocol::PARTITE_ELENCATE; ++i) molte += buona;
    molte += "fine\n";
    struct Caso {
        const char* come;
        std::string testo;
        // A part of the message that must appear in it, not the whole message.
        const char* errore;
    };
    // A list is complete only with its "fine" line; without it, it counts as cut even when each
    // entry is good. An outcome takes at most 4 clues, a winner needs a name and "nessuno" must
    // have none. A recording must match its size exactly: "byte 10" followed by 5 bytes is cut
    // short, "byte 2" followed by 5 is too long. A size of twenty nines does not fit in 64 bits
    // and has to be refused, not wrapped round.
    const Caso casi[] = {
        {"nothing", "", "risposta del server non valida"},
        {"another version", "tesoro-partite 2\nfine\n", "risposta del server non valida"},
        {"no header line end", "tesoro-partite 1", "risposta del server non valida"},
        {"a list with no end", h + buona, "elenco di partite troncato"},
        {"a list cut mid-line", h + buona.substr(0, 20), "elenco di partite troncato"},
        {"lines after the end", h + "fine\n" + buona, "righe dopo la fine"},
        {"a path as id", h + "voce ../../etc/passwd 2 1 interrotta\nfine\n", "non valido alla riga 2"},
        {"a bad date in the id", h + "voce 20271303-011200-000002 2 1 interrotta\nfine\n", "non valido alla riga 2"},
        {"a negative number", h + "voce 20270103-011200-000002 -2 1 interrotta\nfine\n", "non valido alla riga 2"},
        {"a huge number", h + "voce 20270103-011200-000002 99999999999999999999999 1 interrotta\nfine\n",
         "non valido alla riga 2"},
        {"an unknown outcome", h + "voce 20270103-011200-000002 2 1 vinta 4 a\nfine\n", "non valido alla riga 2"},
        {"clues out of range", h + "voce 20270103-011200-000002 2 1 tesoro 5 a\nfine\n", "non valido alla riga 2"},
        {"a winner with no name", h + "voce 20270103-011200-000002 2 1 tesoro 4\nfine\n", "non valido alla riga 2"},
        {"nobody won, yet a name", h + "voce 20270103-011200-000002 2 1 nessuno 0 a\nfine\n", "non valido alla riga 2"},
        {"cut short with more", h + "voce 20270103-011200-000002 2 1 interrotta x\nfine\n", "non valido alla riga 2"},
        {"a winner's name past its bound",
         h + "voce 20270103-011200-000002 2 1 tesoro 4 " + std::string(protocol::MAX_NICK_VOCE + 1, 'n') + "\nfine\n",
         "non valido alla riga 2"},
        {"more entries than the bound", molte, "non valido alla riga 52"},
        {"a recording shorter than said", h + "byte 10\n12345", "registrazione ricevuta a metà"},
        {"a recording longer than said", h + "byte 2\n12345", "registrazione più lunga del previsto"},
        {"a size that is no number", h + "byte dieci\n", "risposta del server non valida"},
        {"a size beyond any bound", h + "byte 99999999999999999999\n", "risposta del server non valida"},
        {"a header cut", h + "byte 10", "risposta del server troncata"},
        {"a refusal with no reason", h + "rifiuto \n", "risposta del server non valida"},
        {"a refusal with more after it", h + "rifiuto troppe\naltro", "risposta del server non valida"},
        {"an unknown answer", h + "ciao 1\n", "risposta del server non valida"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.come);
        // Fresh for each case, so a message left by the one before cannot satisfy the check.
        std::string errore;
        EXPECT_FALSE(protocol::leggi_risposta_partite(c.testo, errore).has_value());
        EXPECT_NE(errore.find(c.errore), std::string::npos) << errore;
    }
}

TEST(Partite, TheOutcomeComesFromARecordingsLastLinesAlone) {
    std::vector<std::string> mappa(protocol::RIGHE, std::string(protocol::COLONNE, protocol::FEED_LIBERA));
    // A start like that of a real recording, a header and one event, so that the outcome line in
    // each case has a complete line before it.
    const std::string testa = protocol::intestazione_registrazione(4, 1800000000, mappa) +
                              protocol::riga_evento({0, protocol::Atto::Entra, 1, 1, 0, "alice"});
    struct Caso {
        const char* come;
        std::string coda;
        bool trovato;
        Modo modo;
        const char* vincitore;
    };
    // Two things are needed: a valid outcome line and, right after it, "fine" with its newline.
    // Either one alone, or an outcome with 9 clues, counts as no outcome, so a recording whose
    // writing stopped halfway is not shown as concluded.
    const Caso casi[] = {
        {"treasure", protocol::riga_esito(900, {4, Modo::Tesoro, "alice b", 4}) + "fine\n", true, Modo::Tesoro,
         "alice b"},
        {"time", protocol::riga_esito(900, {4, Modo::Tempo, "bob", 2}) + "fine\n", true, Modo::Tempo, "bob"},
        {"nobody", protocol::riga_esito(900, {4, Modo::Nessuno, "", 0}) + "fine\n", true, Modo::Nessuno, ""},
        {"cut short", "", false, Modo::Nessuno, ""},
        {"an outcome with no fine", protocol::riga_esito(900, {4, Modo::Tesoro, "a", 4}), false, Modo::Nessuno, ""},
        {"fine with no outcome", "fine\n", false, Modo::Nessuno, ""},
        {"a broken outcome", "900 esito tesoro 9 a\nfine\n", false, Modo::Nessuno, ""},
        {"fine with no newline", "900 esito tesoro 4 a\nfine", false, Modo::Nessuno, ""},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.come);
        // The match number is passed in by the caller because the outcome line, such as "900 esito
        // tesoro 4 a", does not contain it.
        const auto e = protocol::esito_in_coda(testa + c.coda, 4);
        ASSERT_EQ(e.has_value(), c.trovato);
        // Nothing was found, as the case expected, so there are no fields to compare.
        if (!e) continue;
        EXPECT_EQ(e->modo, c.modo);
        EXPECT_EQ(e->vincitore, c.vincitore);
        EXPECT_EQ(e->partita, 4);
    }
    // The tail must hold the whole outcome line: one cut at its start is none.
    const std::string riga = protocol::riga_esito(900, {4, Modo::Tesoro, "alice", 4}) + "fine\n";
    // Here the line is in fact whole, but it begins at the first byte of the tail and no newline
    // before it proves that: "900 esito" could be the end of "1900 esito". So a caller that reads
    // only the end of a file must take more than the last two lines.
    EXPECT_FALSE(protocol::esito_in_coda(riga, 4).has_value());
    // Without its first three characters the line has lost its time, and it is refused as well.
    EXPECT_FALSE(protocol::esito_in_coda(riga.substr(3), 4).has_value());
}

TEST(Partite, TheIdOfARecordingHasItsShape) {
    struct Caso {
        const char* id;
        bool buono;
    };
    // The shape is eight digits, six digits and six digits joined by hyphens, and the date and
    // time must be possible: month 13, day 00 and hour 24 are refused. Second 60 is accepted, as
    // in a leap second. The number must have exactly six digits, so both five and seven fail.
    const Caso casi[] = {
        {"20270103-011502-000003", true},
        {"19991231-235960-999999", true},
        {"20270103-011502-00003", false},
        {"20270103-011502-0000033", false},
        {"20271303-011502-000003", false},
        {"20270100-011502-000003", false},
        {"20270103-241502-000003", false},
        {"20270103_011502_000003", false},
        {"../../../../etc/passwd", false},
        {"2027010a-011502-000003", false},
        {"", false},
        {"/etc/passwd", false},
    };
    for (const Caso& c : casi) {
        // Set anew for each id, since the function writes its results through these two.
        long partita = -1, inizio = -1;
        EXPECT_EQ(protocol::leggi_id_registrazione(c.id, partita, inizio), c.buono) << c.id;
    }
    long partita = 0, inizio = 0;
    ASSERT_TRUE(protocol::leggi_id_registrazione("20270103-011502-000003", partita, inizio));
    // The leading zeros are only padding: 000003 is match 3.
    EXPECT_EQ(partita, 3);
    // The date is read as UTC, whatever the machine's time zone: 20821 days of 86400 seconds since
    // 1970, plus 4502 for 01:15:02, make 1798938902.
    EXPECT_EQ(inizio, 1798938902);
}

TEST(Partite, ADirectoryListsOnlyItsRecordingsTheNewestWithinTheBound) {
    namespace fs = std::filesystem;
    const std::string dir = testsupport::make_temp_dir();
    // Six files dated from the 1st to the 6th, each holding a single digit. The stream is a
    // temporary that closes with its statement, so the sizes are on disk before the directory is
    // listed.
    for (int i = 0; i < 6; ++i) std::ofstream(dir + "/2027010" + std::to_string(i + 1) + "-000000-000001.partita") << i;
    // The right ending but a name that is no id: it is listed only when invalid names are asked
    // for.
    std::ofstream(dir + "/note.partita") << "del gestore";
    std::ofstream(dir + "/20270109-000000-000001.txt") << "altro";
    // This directory and the link below have perfectly good names with later dates, so if the kind
    // of file were not checked they would be taken as the newest recordings.
    fs::create_directory(dir + "/20270108-000000-000001.partita");
    ASSERT_EQ(symlink("/etc/passwd", (dir + "/20270109-000000-000001.partita").c_str()), 0);

    // With false as the last argument, files whose names are no ids are kept too, but marked as
    // not valid.
    auto tutte = protocol::elenca_registrazioni(dir, 100, false);
    ASSERT_EQ(tutte.size(), 7u) << "six recordings and note, no directory and no link";
    // "note" comes last because the names are in ascending order and letters sort after digits.
    EXPECT_EQ(tutte.back().id, "note");
    EXPECT_FALSE(tutte.back().valido);
    // Only valid ids this time, and at most four. The bound drops the oldest: of the six, the 1st
    // and the 2nd go and the 3rd to the 6th remain.
    auto valide = protocol::elenca_registrazioni(dir, 4, true);
    ASSERT_EQ(valide.size(), 4u);
    EXPECT_EQ(valide.front().id, "20270103-000000-000001") << "the newest four, oldest first";
    EXPECT_EQ(valide.back().id, "20270106-000000-000001");
    // The size is that of the file on disk, one byte for the digit written above.
    EXPECT_EQ(valide.back().byte, 1);
    // A directory that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(protocol::elenca_registrazioni(dir + "/non-esiste", 10, true).empty());
    // remove_all deletes the link itself and does not follow it, so the file it points to is left
    // alone.
    fs::remove_all(dir);
}

}  // namespace
