// libFuzzer harness for the front desk: a small account file and a series of
// requests, played through the real connection handler over a socket pair.
//
// Input: bytes 0 and 1 give the length n of the account file text (byte 0
// plus 256 times the low four bits of byte 1), which is the next n bytes; the rest is split at every 0xFE byte into messages, each sent as
// one packet of a sequenced-packet socket pair, so that one read on the
// server's side takes exactly one message. Registration and login texts,
// account-line parsing, and (after a login) game commands are all reached.
//
// After the handler has ended the harness checks what no input may break:
// no player record outlives its connection, nobody is counted in a game
// loop, no "O" is left on the map, and everything appended to the account
// file is whole lines of a nickname, ":" and a hash.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "accounts.h"
#include "front_desk.h"
#include "casuale.h"
#include "map_generator.h"
#include "ritorno.h"
#include "throttle.h"
#include "world.h"

namespace {

constexpr unsigned char kSeparatore = 0xFE;
constexpr std::size_t kMaxMessaggi = 64;

[[noreturn]] void violazione(const char* cosa) {
    std::fprintf(stderr, "invariant broken: %s\n", cosa);
    std::abort();
}

int apri_file_account() {
    char nome[] = "/tmp/fuzz-utenti.XXXXXX";
    int fd = mkstemp(nome);
    if (fd < 0) violazione("cannot create the account file");
    unlink(nome);
    int flag = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flag | O_APPEND);
    return fd;
}

// A fresh match for every input: empty player list, a map made from a fixed
// seed, and the first generator taken as started so that none is spawned.
void nuovo_stato() {
    Blocco lock(mymutex);
    libera_trattenuti();
    dealloca(Ut);
    Ut = nullptr;
    utenti_che_giocano = 0;
    ismapp = 1;
    tempoGioco = 0;
    semina_fissa(1);
    genera_mappa();
}

std::vector<std::string> messaggi(const uint8_t* data, std::size_t size) {
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < size && out.size() <= kMaxMessaggi; ++i) {
        if (data[i] == kSeparatore) out.emplace_back();
        else out.back().push_back(static_cast<char>(data[i]));
    }
    if (out.size() > kMaxMessaggi) out.resize(kMaxMessaggi);
    return out;
}

std::string contenuto(int fd) {
    std::string s;
    char buf[4096];
    off_t off = 0;
    for (ssize_t n; (n = pread(fd, buf, sizeof buf, off)) > 0; off += n) s.append(buf, static_cast<std::size_t>(n));
    return s;
}

// Every line after the original text is a nickname that the registration
// rules allow, a ":" and a hash, and the file ends with a newline.
void verifica_aggiunte(const std::string& prima, const std::string& dopo) {
    if (dopo.compare(0, prima.size(), prima) != 0) violazione("account file rewritten");
    std::string nuovo = dopo.substr(prima.size());
    if (!nuovo.empty() && nuovo[0] == '\n') nuovo.erase(0, 1);  // the end given to a last line without one
    std::size_t inizio = 0;
    while (inizio < nuovo.size()) {
        std::size_t fine = nuovo.find('\n', inizio);
        if (fine == std::string::npos) violazione("partial account line");
        std::string riga = nuovo.substr(inizio, fine - inizio);
        std::size_t due_punti = riga.find(':');
        if (due_punti == std::string::npos || riga.compare(due_punti + 1, 3, "$y$") != 0)
            violazione("appended line is not nickname:hash");
        if (!nick_valido(riga.substr(0, due_punti))) violazione("a nickname that is too long or not plain text stored");
        inizio = fine + 1;
    }
}

// Whether a record held for a dropped player stands at the cell.
bool trattenuto_in(int riga, int colonna) REQUIRES(mymutex) {
    for (const utente* u = Ut; u != nullptr; u = u->next)
        if (u->x == riga && u->y == colonna) return true;
    return false;
}

// Once the connection has ended, the only records left are those held for a
// dropped player's return, and every "O" left on the map is one of theirs.
void verifica_stato() {
    Blocco lock(mymutex);
    int trattenuti = 0;
    for (const utente* u = Ut; u != nullptr; u = u->next) {
        if (!u->assente) violazione("a player record outlived its connection");
        ++trattenuti;
    }
    if (trattenuti != quanti_trattenuti()) violazione("the held records are miscounted");
    if (utenti_che_giocano != 0) violazione("a handler is still counted in a game loop");
    for (int r = 0; r < protocol::RIGHE; ++r)
        for (int k = 0; k < protocol::COLONNE; ++k)
            if (cella(r, k) == protocol::CELLA_GIOCATORE && !trattenuto_in(r, k))
                violazione("an \"O\" is left on the map");
}

}  // namespace

// The server's own salt requests go through here: the same library and
// method, at its lowest cost, so that a registration takes microseconds
// instead of the tens of milliseconds that make a password hard to guess.
extern "C" char* crypt_gensalt_rn(const char* prefix, unsigned long count, const char* rbytes, int nrbytes,
                                  char* output, int output_size) {
    using Funzione = char* (*)(const char*, unsigned long, const char*, int, char*, int);
    static const auto reale = reinterpret_cast<Funzione>(dlsym(RTLD_NEXT, "crypt_gensalt_rn"));
    return reale(prefix, count == 0 ? 1 : count, rbytes, nrbytes, output, output_size);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // No match recordings: they would be written into the working directory.
    setenv("TESORO_PARTITE", "0", 1);
    fdutente = apri_file_account();
    fdlog = open("/dev/null", O_WRONLY);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::size_t n = std::min<std::size_t>(data[0] + 256u * (data[1] & 0x0f), size - 2);
    const std::string prima(reinterpret_cast<const char*>(data + 2), n);
    if (ftruncate(fdutente, 0) != 0 || pwrite(fdutente, prima.data(), prima.size(), 0) != static_cast<ssize_t>(n))
        violazione("cannot write the account file");
    nuovo_stato();
    // Every input is a fresh run: no budget is left over from the inputs
    // before, and a throttled request costs no pause.
    freno::azzera(std::chrono::milliseconds(0));

    int coppia[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, coppia) != 0) violazione("socketpair");
    for (const std::string& m : messaggi(data + 2 + n, size - 2 - n)) {
        // An empty packet would read as the end of the stream; it ends the series.
        if (m.empty() || send(coppia[0], m.data(), m.size(), MSG_NOSIGNAL) < 0) break;
    }
    shutdown(coppia[0], SHUT_WR);
    // Whatever the server answers is read and dropped, so its writes never block.
    std::thread lettore([fd = coppia[0]] {
        char buf[8192];
        while (read(fd, buf, sizeof buf) > 0) {
        }
    });
    funzione(reinterpret_cast<void*>(static_cast<intptr_t>(coppia[1])));
    lettore.join();
    close(coppia[0]);

    verifica_stato();
    verifica_aggiunte(prima, contenuto(fdutente));
    return 0;
}
