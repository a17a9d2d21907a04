#include "game_loop.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "event_log.h"
#include "map_generator.h"
#include "moves.h"
#include "world.h"

namespace {

using namespace std::chrono_literals;

// How long a wait sleeps between two looks at the shared state.
constexpr auto PAUSA_ATTESA = 50ms;

bool cella_libera_disponibile() {
    for (int r = 0; r < 19; ++r) {
        for (int c = 0; c < 19; ++c) {
            if (mappa[r][c] == protocol::CELLA_LIBERA) return true;
        }
    }
    return false;
}

// Places the player on a random free cell of rows and columns 0 to 18,
// waiting while there is none (before the first map, or on a full map).
void spawn(StatoGioco& s) {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mymutex);
            if (cella_libera_disponibile()) {
                int r, c;
                do {
                    r = rand() % 19;
                    c = rand() % 19;
                } while (mappa[r][c] != protocol::CELLA_LIBERA);
                mappa[r][c] = protocol::CELLA_GIOCATORE;
                s.posizionato = 1;
                s.personaggio[0] = static_cast<char>(r);
                s.personaggio[1] = static_cast<char>(c);
                s.personaggio[2] = protocol::CELLA_GIOCATORE;
                return;
            }
        }
        std::this_thread::sleep_for(PAUSA_ATTESA);
    }
}

int riga_di(const StatoGioco& s) { return static_cast<signed char>(s.personaggio[0]); }
int colonna_di(const StatoGioco& s) { return static_cast<signed char>(s.personaggio[1]); }

void libera_cella_giocatore(const StatoGioco& s) {
    if (cella(riga_di(s), colonna_di(s)) == protocol::CELLA_GIOCATORE)
        imposta_cella(riga_di(s), colonna_di(s), protocol::CELLA_LIBERA);
}

// The player's own record, as found in an earlier hold of mymutex.
struct MioRecord {
    utente* u = nullptr;
    unsigned versione = 0;
    bool cercato = false;
};

// Records the player's position in the record this handler added. The walk
// of the player list (whose records other cores keep writing) is made again
// only after a record has been freed; a short hold per move keeps the lock
// free for the others.
void registra_posizione(const Connessione& c, MioRecord& mio, int riga, int colonna) {
    std::lock_guard<std::mutex> lock(mymutex);
    if (!mio.cercato || mio.versione != versione_Ut) {
        mio.u = getNode(c.id, Ut);
        mio.versione = versione_Ut;
        mio.cercato = true;
    }
    if (mio.u != nullptr) {
        mio.u->x = riga;
        mio.u->y = colonna;
    }
}

void info_utenti(Connessione& c) {
    char lista[protocol::LUNG_INFO_UTENTI];
    std::size_t lung;
    {
        std::lock_guard<std::mutex> lock(mymutex);
        lung = testo_info_utenti(lista, sizeof lista);
    }
    invia(c, lista, lung);
}

void tempo(Connessione& c) {
    int32_t tempo_loc;
    {
        std::lock_guard<std::mutex> lock(mymutex);
        tempo_loc = tempoGioco;
    }
    uint32_t v = static_cast<uint32_t>(tempo_loc);
    unsigned char byte[protocol::LUNG_TEMPO] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                                static_cast<unsigned char>(v >> 16),
                                                static_cast<unsigned char>(v >> 24)};
    invia(c, byte, sizeof byte);
}

void esci_dal_gioco(StatoGioco& s, const char* Nick) {
    char data[LUNG_DATA];
    DataNow(data);
    char nome[4 * protocol::LUNG_NICK];
    testo_per_log(nome, sizeof nome, Nick);
    char riga[sizeof nome + LUNG_DATA + 64];
    snprintf(riga, sizeof riga, "Utente %s Disconnesso in Data %s\n", nome, data);
    {
        std::lock_guard<std::mutex> lock(mymutex);
        libera_cella_giocatore(s);
        Ut = EliminaScollegato(Ut, Nick);
    }
    stampaLog(fdlog, riga);
    s.flag = 0;
}

void esegui_comando(Connessione& c, StatoGioco& s, const char* Nick) {
    char tasto = s.nuova_posizione[0];
    switch (tasto) {
        case protocol::SU:
        case protocol::GIU:
        case protocol::SINISTRA:
        case protocol::DESTRA: {
            {
                std::lock_guard<std::mutex> lock(mymutex);
                decidi_mossa(s, Nick, tasto);
            }
            rispondi_mossa(c, s);
            break;
        }
        case protocol::INFO_UTENTI: info_utenti(c); break;
        case protocol::TEMPO: tempo(c); break;
        case protocol::ESCI_DAL_GIOCO: esci_dal_gioco(s, Nick); break;
        default: s.flag = 0; break;
    }
    if (c.persa) s.flag = 0;
}

// Leaves the game loop: clears the player's cell, stops counting this
// handler, takes the player of a lost connection out of the list, and tells
// whether this handler starts the next match. That is the winner, or, when
// a finished match has no winner, the last handler to leave it.
bool lascia_il_gioco(Connessione& c, const StatoGioco& s, bool& finita) {
    std::lock_guard<std::mutex> lock(mymutex);
    libera_cella_giocatore(s);
    --utenti_che_giocano;
    c.in_gioco = false;
    suona_campanello();
    if (c.persa) {
        if (utente* u = getNode(c.id, Ut)) Ut = EliminaScollegato(Ut, u->nick);
    }
    finita = nonvittoria == 1 || s.vittoria == 1;
    if (s.vittoria == 1) return true;
    if (finita && passaggio_preso == 0 && utenti_che_giocano == 0) {
        passaggio_preso = 1;
        dealloca(Ut);
        Ut = nullptr;
        return true;
    }
    return false;
}

// Re-reads the condition under mymutex each time the bell rings, sleeping
// in between without the lock. Every change the waits look at rings it; the
// time limit is only a safety net, long enough that hundreds of waiting
// handlers cost nothing.
template <typename Condizione>
void attendi(Condizione pronta) {
    for (;;) {
        unsigned visto = squilli_campanello();
        {
            std::lock_guard<std::mutex> lock(mymutex);
            if (pronta()) return;
        }
        attendi_campanello(visto, 10s);
    }
}

// The end-of-match hand-over: wait until no handler is inside a game loop,
// pause, have the next map made, then send the next-match signal, so that
// a client that logs in again at once finds the new map.
void passaggio(Connessione& c, bool avvia) {
    unsigned mappa_vecchia;
    {
        std::lock_guard<std::mutex> lock(mymutex);
        mappa_vecchia = numero_mappa;
    }
    attendi([] { return utenti_che_giocano == 0; });
    std::this_thread::sleep_for(4s);
    if (avvia) avvia_generatore();
    attendi([mappa_vecchia] { return numero_mappa != mappa_vecchia; });
    c.segnale_partita = invia(c, &protocol::PROSSIMA_PARTITA, 1);
}

}  // namespace

std::size_t testo_info_utenti(char* lista, std::size_t n) {
    std::memset(lista, 0, n);
    std::size_t lung = 0;
    for (const utente* u = Ut; u != nullptr; u = u->next) {
        char coordinateLoc[50];
        snprintf(coordinateLoc, sizeof coordinateLoc, "[%d][%d]", u->x, u->y);
        char riga[protocol::LUNG_NICK + 160];
        int l = snprintf(riga, sizeof riga,
                         "\033[1;34mGiocatore : \033[0m%s\033[1;34m Coordinate : \033[0m%s"
                         "\033[1;34m Indizi Trovati : \033[0m%c\n",
                         u->nick, coordinateLoc, u->punteggio[0]);
        if (l < 0 || static_cast<std::size_t>(l) >= sizeof riga) continue;
        // The list keeps its order: it ends at the first line that does not fit.
        if (lung + static_cast<std::size_t>(l) > n - 1) break;
        std::memcpy(lista + lung, riga, static_cast<std::size_t>(l));
        lung += static_cast<std::size_t>(l);
    }
    if (lung == 0 && n > 1) lista[lung++] = '\n';
    return lung;
}

void gioco(Connessione& c, const char* Nick) {
    srand(static_cast<unsigned>(time(nullptr)));
    {
        std::lock_guard<std::mutex> lock(mymutex);
        ++utenti_che_giocano;
        c.in_gioco = true;
    }
    StatoGioco s;
    spawn(s);
    invia(c, s.personaggio, sizeof s.personaggio);
    if (c.persa) s.flag = 0;

    MioRecord mio;
    while (s.flag == 1) {
        registra_posizione(c, mio, riga_di(s), colonna_di(s));
        s.nuova_posizione[0] = 0;
        if (ricevi(c, s.nuova_posizione, sizeof s.nuova_posizione) <= 0) {
            s.flag = 0;
            break;
        }
        esegui_comando(c, s, Nick);
    }

    bool finita = false;
    bool avvia = lascia_il_gioco(c, s, finita);
    if (finita && (avvia || !c.persa)) passaggio(c, avvia);
}
