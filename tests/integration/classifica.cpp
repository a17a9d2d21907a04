// The match history program on the log of a real server, on fixture logs with
// torn and foreign lines, and on files it cannot read.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "match_helpers.h"

using namespace testsupport;

namespace {

struct Esito {
    int status = -1;  // -1: still running at the deadline (then killed)
    std::string out, err;
};

// Runs classifica with these arguments in dir, its output captured to files.
Esito classifica(const std::vector<std::string>& args, const std::string& dir) {
    const std::string capture = make_temp_dir();
    const std::string out_path = capture + "/out", err_path = capture + "/err";
    std::vector<std::string> argv_s = {CLASSIFICA_BIN};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(dir.c_str()) != 0) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Esito r;
    const auto until = std::chrono::steady_clock::now() + 20s;
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    std::error_code ec;
    std::filesystem::remove_all(capture, ec);
    return r;
}

class TempDir {
 public:
    TempDir() : path(make_temp_dir()) {}
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path + "/" + name, std::ios::binary) << text;
    }
    std::string path;
};

std::string riga_con(const std::string& out, const std::string& needle) {
    auto k = out.find(needle);
    if (k == std::string::npos) return "";
    auto inizio = out.rfind('\n', k);
    inizio = inizio == std::string::npos ? 0 : inizio + 1;
    return out.substr(inizio, out.find('\n', k) - inizio);
}

bool senza_byte_di_controllo(const std::string& t) {
    for (unsigned char b : t)
        if ((b < 0x20 && b != '\n') || b == 0x7f) return false;
    return true;
}

}  // namespace

// Every line a real server writes in a match is known: nothing of its log is
// ignored, and the winner, whose nickname holds a backslash (the log writes
// it as an escape) and UTF-8 letters, shows up as the log has it.
TEST(Classifica, RealServerLogShowsTheMatchAndItsWinner) {
    ServerProcess server;
    const std::string nick = "Niccol\xc3\xb2\\\xe6\x9d\xb1";
    ASSERT_TRUE(registra_su_porta(server.port(), "ospite", "pw"));
    {
        ProtocolClient doppio(server.port());
        EXPECT_EQ(doppio.registra("ospite", "altra"), 'n');
        EXPECT_EQ(doppio.login("ospite", "sbagliata"), 'n');
        doppio.send_raw("l");
        EXPECT_TRUE(doppio.wait_closed());
    }
    GiocatoreDiProva winner, other;
    ASSERT_TRUE(entra(server.port(), winner, nick));
    ASSERT_TRUE(entra(server.port(), other, "secondo"));
    const MapDump map = mappa_corrente(server);
    ASSERT_TRUE(map.ok) << server.log();
    std::string answer;
    ASSERT_TRUE(segui_la_catena(winner, map, &answer));
    EXPECT_EQ(answer, "v");
    ASSERT_TRUE(server.wait_for_log("ha vinto la partita!", 5s));

    const Esito e = classifica({}, server.dir());  // log.txt of the current directory
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(e.err, "");
    EXPECT_NE(e.out.find("Partite giocate: 1\n"), std::string::npos) << e.out;
    EXPECT_NE(e.out.find("Partite vinte: 1\n"), std::string::npos) << e.out;
    // A new kind of log line fails this check until its format is added to
    // the table of all lines in storico/formati.h.
    EXPECT_NE(e.out.find("righe ignorate: 0\n"), std::string::npos) << e.out << server.log();
    const std::string riga = riga_con(e.out, "Niccol\xc3\xb2\\x5c\xe6\x9d\xb1");
    EXPECT_NE(riga, "") << e.out;
    EXPECT_NE(riga.find("1  100,0%"), std::string::npos) << riga;
    EXPECT_TRUE(senza_byte_di_controllo(e.out)) << e.out;
}

// A log from several runs with a map dump interleaved with other lines,
// binary junk, a line of a megabyte, a torn line and lines of kinds this
// program does not know: they are skipped and counted, the rest is tallied.
TEST(Classifica, TornAndForeignLinesAreSkippedAndCounted) {
    const std::string data = "22/12/2026 Ora :(9:3:7)";
    std::string dump = "---------------------\n";
    for (int r = 0; r < 20; ++r) dump += r == 5 ? "|#   0   @  1   2 3  |\n" : "|                    |\n";
    dump += "---------------------\n";
    const std::string meta1 = dump.substr(0, 5 * 23 - 1), meta2 = dump.substr(5 * 23 - 1);
    const char binario[] = "\x00\x01\x02\x1b]0;titolo\x07\xff\xfe\x00 junk\n";
    std::string log = "The server is up on 5000 port Date: " + data + "\n";
    log += "Nuova mappa generata in data " + data + "\n" + meta1;
    log += "Nuova Connessione Da : (127.0.0.1,50000)\n";                       // between two dump rows
    log += "Accesso rifiutato per eva da 127.0.0.1 in data : " + data + "\n";  // unknown kind: 1
    log += meta2;
    log += "L'utente eva ha vinto la partita!\n";
    log += std::string(binario, sizeof binario - 1);  // 2
    log += std::string(1 << 20, 'A') + "\n";          // 3
    log +=
        "L'utente e"
        "Nuova mappa generata in data " +
        data + "\n";  // 4: torn
    log += "Nuova mappa generata in data " + data + "\n" + dump;
    log += "L'utente \xe6\x9d\xb1\xe4\xba\xac ha vinto la partita!\n";
    log += "Nuova mappa generata in data " + data + "\n" + dump;
    log += "L'utente eva ha vinto la partita!\n";
    log += "L'utente eva ha vinto la part";  // 5: cut by the end of the file
    TempDir dir;
    dir.write("storico.txt", log);
    const Esito e = classifica({dir.path + "/storico.txt"}, "/");
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_NE(e.out.find("Partite giocate: 3\n"), std::string::npos) << e.out;
    EXPECT_NE(e.out.find("Partite vinte: 3\n"), std::string::npos) << e.out;
    EXPECT_NE(e.out.find("Righe lette: 79, righe ignorate: 5\n"), std::string::npos) << e.out;
    EXPECT_NE(riga_con(e.out, "eva").find("2  66,7%"), std::string::npos) << e.out;
    EXPECT_NE(riga_con(e.out, "\xe6\x9d\xb1\xe4\xba\xac").find("1  33,3%"), std::string::npos) << e.out;
    EXPECT_TRUE(senza_byte_di_controllo(e.out)) << e.out;
}

TEST(Classifica, UnreadableFileOrWrongArgumentsEndWithStatusOne) {
    TempDir dir;
    std::filesystem::create_directory(dir.path + "/cartella");
    struct Caso {
        std::vector<std::string> args;
        std::string messaggio;
    };
    const Caso casi[] = {
        {{}, "classifica: impossibile leggere log.txt: No such file or directory\n"},
        {{"manca.txt"}, "classifica: impossibile leggere manca.txt: No such file or directory\n"},
        {{"cartella"}, "classifica: impossibile leggere cartella: Is a directory\n"},
        {{"a\x1b[2Jb"}, "classifica: impossibile leggere a\\x1b[2Jb: No such file or directory\n"},
        {{"uno", "due"}, "Uso: classifica [log.txt]\n"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.messaggio);
        const Esito e = classifica(c.args, dir.path);
        EXPECT_EQ(e.status, 1);
        EXPECT_EQ(e.err, c.messaggio);
        EXPECT_EQ(e.out, "");
    }
}

TEST(Classifica, EmptyLogHasNoMatches) {
    TempDir dir;
    dir.write("log.txt", "");
    const Esito e = classifica({}, dir.path);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(
        e.out,
        "Partite giocate: 0\nPartite vinte: 0\nVinte al tesoro: 0, allo scadere del tempo: 0\nRighe lette: 0, righe "
        "ignorate: 0\n\nNessuna vittoria nel registro.\n");
}
