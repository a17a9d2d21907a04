// libFuzzer harness for game-command handling on a world state: move
// resolution (decidi_mossa and rispondi_mossa) and the users-info text
// (testo_info_utenti), with players of any nickname on a generated map.
//
// Input: byte 0 seeds the map; byte 1 gives the number of players (1 to 16);
// then for each player a nickname length (times 2, so up to 510) and a byte
// that picks its spawn cell; the rest is a series of (player, operation)
// pairs. Operations: the four moves, the users-info text, a leave, the end
// of the clock, and a move carrying forged position bytes.
//
// After every step the harness checks what no series of commands may break:
// the treasure and the four clues stay on the map, every "O" belongs to a
// player in the game, every player in the game stands on its own "O" (or on
// a clue or the treasure it walked onto), scores stay "0" to "4", positions
// stay on the map, a match has at most one winner, and the users-info text
// is never empty and never longer than 4999 bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "connection.h"
#include "game_loop.h"
#include "casuale.h"
#include "map_generator.h"
#include "moves.h"
#include "partita.h"
#include "passaggio.h"
#include "world.h"

namespace {

constexpr int kMaxGiocatori = 16;

[[noreturn]] void violazione(const char* cosa) {
    std::fprintf(stderr, "invariant broken: %s\n", cosa);
    std::abort();
}

struct GiocatoreSimulato {
    std::string nick;
    StatoGioco s;
    bool in_gioco = false;
};

// Reads the input byte by byte; past its end every byte is 0.
struct Lettore {
    const uint8_t* data;
    std::size_t size, pos = 0;
    bool finito() const { return pos >= size; }
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
};

int riga_di(const StatoGioco& s) { return static_cast<signed char>(s.personaggio[0]); }
int colonna_di(const StatoGioco& s) { return static_cast<signed char>(s.personaggio[1]); }

void nuova_partita(uint8_t seme) {
    dealloca(Ut);
    Ut = nullptr;
    utenti_che_giocano = 0;
    tempoGioco = 0;
    semina_fissa(seme);
    genera_mappa();
}

// Places the player on the scelta-th free cell of rows and columns 0 to 18,
// as the spawn does.
bool piazza(GiocatoreSimulato& g, uint8_t scelta) {
    std::vector<std::pair<int, int>> libere;
    for (int r = 0; r < 19; ++r)
        for (int c = 0; c < 19; ++c)
            if (mappa[r][c] == protocol::CELLA_LIBERA) libere.push_back({r, c});
    if (libere.empty()) return false;
    auto [r, c] = libere[scelta % libere.size()];
    mappa[r][c] = protocol::CELLA_GIOCATORE;
    g.s.personaggio[0] = static_cast<char>(r);
    g.s.personaggio[1] = static_cast<char>(c);
    g.s.personaggio[2] = protocol::CELLA_GIOCATORE;
    g.s.partita = partita_corrente();
    g.in_gioco = true;
    ++utenti_che_giocano;
    return true;
}

// The player leaves the game loop: its cell is cleared, as the game loop does.
void esce(GiocatoreSimulato& g, bool togli_record) {
    if (cella(riga_di(g.s), colonna_di(g.s)) == protocol::CELLA_GIOCATORE)
        imposta_cella(riga_di(g.s), colonna_di(g.s), protocol::CELLA_LIBERA);
    if (togli_record) Ut = EliminaScollegato(Ut, g.nick.c_str());
    g.in_gioco = false;
    --utenti_che_giocano;
}

void verifica_mappa(const std::vector<GiocatoreSimulato>& gs) {
    int speciali[5] = {0, 0, 0, 0, 0};  // "0" to "3", then "@"
    for (int r = 0; r < protocol::RIGHE; ++r) {
        for (int c = 0; c < protocol::COLONNE; ++c) {
            char v = mappa[r][c];
            if (v >= '0' && v <= '3') ++speciali[v - '0'];
            if (v == protocol::CELLA_TESORO) ++speciali[4];
            if (v != protocol::CELLA_GIOCATORE) continue;
            bool di_qualcuno = false;
            for (const GiocatoreSimulato& g : gs)
                di_qualcuno |= g.in_gioco && riga_di(g.s) == r && colonna_di(g.s) == c;
            if (!di_qualcuno) violazione("an \"O\" that belongs to no player in the game");
        }
    }
    for (int k : speciali)
        if (k != 1) violazione("a clue or the treasure left the map");
    for (const GiocatoreSimulato& g : gs) {
        if (!g.in_gioco) continue;
        if (!protocol::dentro_mappa(riga_di(g.s), colonna_di(g.s))) violazione("a position off the map");
        char v = cella(riga_di(g.s), colonna_di(g.s));
        if (v == protocol::CELLA_LIBERA || v == protocol::CELLA_OSTACOLO) violazione("a player lost its \"O\"");
    }
    for (const utente* u = Ut; u != nullptr; u = u->next)
        if (u->punteggio[0] < '0' || u->punteggio[0] > '4') violazione("score out of range");
}

void verifica_info() {
    char lista[protocol::LUNG_INFO_UTENTI];
    std::size_t n = testo_info_utenti(lista, sizeof lista);
    if (n == 0 || n > sizeof lista - 1) violazione("users-info text empty or too long");
    if (lista[n - 1] != '\n') violazione("users-info text does not end with a whole line");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // No match recordings: they would be written into the working directory.
    setenv("TESORO_PARTITE", "0", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static int nulla = open("/dev/null", O_WRONLY);
    fdlog = nulla;
    Connessione conn;
    conn.conn = nulla;
    Lettore in{data, size};
    std::unique_lock<Mutex> lock(mymutex);  // the harness is the only thread: it plays every handler
    nuova_partita(in.byte());

    std::vector<GiocatoreSimulato> gs(static_cast<std::size_t>(in.byte() % kMaxGiocatori + 1));
    for (std::size_t i = 0; i < gs.size(); ++i) {
        gs[i].nick = std::string(2u * in.byte(), static_cast<char>('a' + i));
        if (gs[i].nick.empty()) gs[i].nick = std::string(1, static_cast<char>('A' + i));
        aggiungi_utente(&Ut, gs[i].nick.c_str(), static_cast<int32_t>(i));
        if (!piazza(gs[i], in.byte())) violazione("no free cell for a handful of players");
    }

    int vittorie = 0;
    while (!in.finito()) {
        GiocatoreSimulato& g = gs[in.byte() % gs.size()];
        const uint8_t op = in.byte();
        if (!g.in_gioco) continue;
        const char tasti[] = {'w', 'a', 's', 'd'};
        if (op % 8 < 4 || op % 8 == 7) {
            if (op % 8 == 7) {  // forged bytes in the command: the move starts from the answered position
                g.s.nuova_posizione[1] = static_cast<char>(in.byte());
                g.s.nuova_posizione[2] = static_cast<char>(in.byte());
            }
            decidi_mossa(g.s, g.nick.c_str(), tasti[(op >> 3) % 4]);
            EsitoMossa esito = esito_mossa(g.s);
            lock.unlock();  // the answer is sent without the lock, as the game loop does
            rispondi_mossa(conn, g.s, esito);
            lock.lock();
            if (esito == EsitoMossa::vittoria) svuota_giocatori_partita();  // as the winner's hand-over does
            vittorie += g.s.vittoria;
            if (g.s.flag == 0) esce(g, false);
            else AggiungiCoordinate(Ut, g.nick.c_str(), riga_di(g.s), colonna_di(g.s));
        } else if (op % 8 == 4) {
            verifica_info();
        } else if (op % 8 == 5) {
            esce(g, true);
        } else {
            tempoGioco = protocol::DURATA_PARTITA;
        }
        if (vittorie > 1) violazione("a second winner in one match");
        verifica_mappa(gs);
    }
    verifica_info();
    for (GiocatoreSimulato& g : gs)
        if (g.in_gioco) esce(g, true);
    dealloca(Ut);
    Ut = nullptr;
    return 0;
}
