/*
 * Builds a map and a clue chain from the server's answers and picks each next key from them. A
 * caller alternates scegli_tasto and applica, handing applica the key just sent, because the cell
 * an answer speaks of is worked out from that key and the position before the move. mosse_ counts
 * the answers and is the clock for cells held by other players.
 */
#include "strategia.h"

#include "protocol.h"

namespace bot {

Strategia::Strategia(std::uint32_t seme, const Stile& stile) : stile_(stile), caso_(seme) {}

// The style and the random generator carry over, so a new match goes on with fresh draws.
void Strategia::nuova_partita(Punto spawn) {
    mappa_ = Conoscenza();
    catena_ = Catena();
    pos_ = spawn;
    mosse_ = 0;
    mappa_.segna(spawn, Cella::Libera);
}

char Strategia::tasto_a_caso() {
    static constexpr char TASTI[] = {protocol::SU, protocol::SINISTRA, protocol::GIU, protocol::DESTRA};
    // Prefers a direction that is not known to be blocked.
    for (int tentativo = 0; tentativo < 8; ++tentativo) {
        char t = TASTI[caso_() % 4];
        if (mappa_.percorribile(vicino(pos_, t), mosse_)) return t;
    }
    return TASTI[caso_() % 4];
}

// A move astray, as often as the style says.
bool Strategia::svista() {
    if (stile_.percento_a_caso <= 0) return false;
    return static_cast<int>(caso_() % 100) < stile_.percento_a_caso;
}

// A target without a known path falls through to exploring, and that to a random key, so a key
// always comes back.
char Strategia::scegli_tasto() {
    if (svista()) return tasto_a_caso();
    if (auto meta = catena_.meta()) {
        if (auto t = mappa_.passo_verso(pos_, *meta, mosse_)) return *t;
    }
    if (stile_.esplora) {
        if (auto t = mappa_.passo_verso_ignota(pos_, mosse_)) return *t;
    }
    return tasto_a_caso();
}

void Strategia::applica(char tasto, const Risposta& r) {
    ++mosse_;
    if (r.tipo != Risposta::Tipo::Posizione) return;
    Punto bersaglio = vicino(pos_, tasto);
    switch (r.codice) {
        case protocol::CELLA_OSTACOLO: mappa_.segna(bersaglio, Cella::Ostacolo); break;
        case protocol::CELLA_GIOCATORE:
            // A player can stand there, so it is no wall; a cell already known keeps its mark.
            if (mappa_.cella(bersaglio) == Cella::Ignota) mappa_.segna(bersaglio, Cella::Libera);
            mappa_.segna_giocatore(bersaglio, mosse_ + MOSSE_OCCUPATA);
            break;
        case protocol::CELLA_INDIZIO_LEGGIBILE:
            mappa_.segna(bersaglio, Cella::Indizio);
            if (auto t = leggi_testo_indizio(r.testo)) catena_.letto(bersaglio, *t);
            break;
        default:
            if (r.pos == bersaglio) {
                // Walked onto it: a free cell, or a clue or the treasure that
                // this player cannot use yet.
                if (catena_.meta() == bersaglio) catena_.scarta(bersaglio);
                if (mappa_.cella(bersaglio) != Cella::Indizio) mappa_.segna(bersaglio, Cella::Libera);
            }
            break;
    }
    // Comes last, since bersaglio had to be taken from the old position.
    if (nella_mappa(r.pos)) pos_ = r.pos;
}

}  // namespace bot
