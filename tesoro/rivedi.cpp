/*
 * Replays a recorded match and draws it. Riproduzione holds the events, a clock in match
 * milliseconds and one pawn per nick; trascorre and passo move the clock, and both go through
 * applica, which turns an event into the pawn's current state. Time only runs forward: prossimo_
 * counts the events already applied, and nothing undoes one. tastoRivedi turns keys into calls on
 * the replay, while componiRivedi reads it without changing it to build the grid.
 */
#include "rivedi.h"

#include <curses.h>

#include <algorithm>
#include <cstdio>

#include "watch.h"

namespace tesoro {

namespace {

constexpr std::size_t N_VELOCITA = sizeof VELOCITA_RIVEDI / sizeof VELOCITA_RIVEDI[0];

// The recording marks obstacles and the treasure with feed bytes, turned here into the map bytes
// glifoMappa is given. Clue digits pass unchanged, and a byte not listed is drawn as a free cell.
Cella glifoRegistrato(char c) {
    switch (c) {
        case protocol::FEED_OSTACOLO: return glifoMappa(protocol::CELLA_OSTACOLO);
        case protocol::FEED_TESORO: return glifoMappa(protocol::CELLA_TESORO);
        case '0':
        case '1':
        case '2':
        case '3': return glifoMappa(c);
        default: return glifoMappa(protocol::CELLA_LIBERA);
    }
}

std::string nomeEsito(const protocol::EsitoFeed& e) {
    switch (e.modo) {
        case protocol::Modo::Tesoro: return nickDalFeed(e.vincitore) + " ha trovato il tesoro";
        case protocol::Modo::Tempo:
            return "Tempo scaduto: vince " + nickDalFeed(e.vincitore) + " con " + std::to_string(e.indizi) + " indizi";
        case protocol::Modo::Nessuno: return "Tempo scaduto: nessun vincitore";
    }
    return "";
}

void componiMappaRivista(Griglia& g, const Riproduzione& r) {
    componiMappaVuota(g);
    const auto& mappa = r.partita().mappa;
    const std::string& chi = r.nebbia();
    // Null means no fog. The nick comes from ordine_, whose names the constructor also put in
    // pedine_, so at() finds it.
    const PedinaRivista* occhi = chi.empty() ? nullptr : &r.pedine().at(chi);
    for (int i = 0; i < protocol::RIGHE; ++i) {
        for (int j = 0; j < protocol::COLONNE; ++j) {
            const bool visto = occhi == nullptr ||
                               occhi->visto[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
            const Cella c = visto ? glifoRegistrato(mappa[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)])
                                  : glifoMappa(protocol::CELLA_NON_VISTA);
            g.scrivi(MAPPA_RIGA + i, MAPPA_COLONNA + 2 * j, c.testo, c.colore);
        }
    }
    // Pawns overwrite the cells, so this loop must come second. Fog does not hide them: only cells
    // are tested against visto. Map column 3 lands on screen column 5 + 2 * 3 = 11.
    for (const auto& [nick, p] : r.pedine()) {
        if (!p.in_campo) continue;
        const bool io = nick == chi;
        g.scrivi(MAPPA_RIGA + p.riga, MAPPA_COLONNA + 2 * p.colonna, io ? "0" : "@",
                 io ? Colore::Blu : Colore::Magenta);
    }
}

void componiPannelloRivisto(Griglia& g, const Riproduzione& r) {
    const int c = PANNELLO_COLONNA;
    char riga[96];
    // 12345 ms shows as 12.3 s: the tenths are cut, not rounded.
    snprintf(riga, sizeof riga, "Partita %ld - %ld.%ld s - %gx%s", r.partita().partita, r.ms() / 1000,
             (r.ms() % 1000) / 100, r.velocita(), r.inPausa() ? " - in pausa" : "");
    g.scrivi(0, c, riga, Colore::Blu);
    g.scrivi(1, c, r.nebbia().empty() ? "Mappa intera" : "Nebbia di " + nickDalFeed(r.nebbia()));
    g.scrivi(3, c, "Giocatori (indizi, posizione):", Colore::Blu);
    int n = 0;
    for (const std::string& nick : r.ordine()) {
        // Keeps room for the outcome and the keys: on 24 rows the list stops after 16 players,
        // rows 4 to 19, and the outcome goes to row 21.
        if (n >= g.righe() - 8) break;
        const PedinaRivista& p = r.pedine().at(nick);
        snprintf(riga, sizeof riga, " %d [%d][%d]%s", p.indizi, p.riga, p.colonna,
                 !p.in_campo ? " uscito" : (p.assente ? " assente" : ""));
        const int dopo = g.scrivi(4 + n, c, nickBreve(nickDalFeed(nick), 20));
        g.scrivi(4 + n, dopo, riga);
        ++n;
    }
    if (r.finita()) {
        const auto& e = r.partita().esito;
        g.scrivi(5 + n, c, e ? nomeEsito(*e) : "Registrazione interrotta qui", e ? Colore::Verde : Colore::Giallo);
    }
}

}  // namespace

Riproduzione::Riproduzione(protocol::PartitaRegistrata p) : p_(std::move(p)) {
    // Reads p_, since p has been moved from. Each nick gets its pawn here, at its first event,
    // which is why applica can use at().
    for (const auto& e : p_.eventi) {
        if (pedine_.count(e.nick) != 0) continue;
        PedinaRivista nuova;
        nuova.visto.assign(protocol::RIGHE, std::vector<bool>(protocol::COLONNE, false));
        pedine_.emplace(e.nick, std::move(nuova));
        ordine_.push_back(e.nick);
    }
}

void Riproduzione::applica(const protocol::EventoRegistrato& e) {
    PedinaRivista& p = pedine_.at(e.nick);
    p.riga = e.riga;
    p.colonna = e.colonna;
    p.indizi = e.indizi;
    p.in_campo = e.atto != protocol::Atto::Esce;
    p.assente = e.atto == protocol::Atto::Assente;
    // The event's position must lie inside the map, as it indexes visto directly.
    p.visto[static_cast<std::size_t>(e.riga)][static_cast<std::size_t>(e.colonna)] = true;
}

void Riproduzione::trascorre(double secondi_reali) {
    if (in_pausa_ || finita()) return;
    // At 4x, 0.2 real seconds add 800 ms. The loop then applies each event that has come due, in
    // order, so a long gap between calls skips none.
    ms_ += secondi_reali * 1000.0 * velocita();
    while (!finita() && static_cast<double>(p_.eventi[prossimo_].ms) <= ms_) applica(p_.eventi[prossimo_++]);
}

void Riproduzione::passo() {
    in_pausa_ = true;
    if (finita()) return;
    // The clock jumps ahead to the event but never back. Events with the same time still take one
    // step each.
    ms_ = std::max(ms_, static_cast<double>(p_.eventi[prossimo_].ms));
    applica(p_.eventi[prossimo_++]);
}

void Riproduzione::piuVeloce() { velocita_ = std::min(velocita_ + 1, N_VELOCITA - 1); }
// The index is unsigned, so zero is tested before subtracting.
void Riproduzione::piuLento() { velocita_ = velocita_ == 0 ? 0 : velocita_ - 1; }
// With two players the index runs 0, 1, 2, 0; with none it stays 0.
void Riproduzione::prossimaNebbia() { nebbia_ = (nebbia_ + 1) % (ordine_.size() + 1); }

const std::string& Riproduzione::nebbia() const {
    // Static, because the caller gets a reference that must outlive this call.
    static const std::string nessuna;
    return nebbia_ == 0 ? nessuna : ordine_[nebbia_ - 1];
}

double Riproduzione::secondiAlProssimo() const {
    if (in_pausa_ || finita()) return 1.0;
    // An event at 3000 ms with the clock at 1000 is 0.5 real seconds away at 4x.
    return std::max(0.0, (static_cast<double>(p_.eventi[prossimo_].ms) - ms_) / 1000.0 / velocita());
}

bool tastoRivedi(Riproduzione& r, int k) {
    switch (k) {
        case 'q':
        case 'c':
        case 27: return false;
        case ' ':
        case 'p': r.pausa(); break;
        case '+':
        case '=':
        case KEY_UP: r.piuVeloce(); break;
        case '-':
        case KEY_DOWN: r.piuLento(); break;
        case 'n':
        case '.':
        case KEY_RIGHT: r.passo(); break;
        case 'f':
        case '\t': r.prossimaNebbia(); break;
        default: break;
    }
    return true;
}

Griglia componiRivedi(const Riproduzione& r, int righe, int colonne) {
    Griglia g(righe, colonne);
    if (righe < RIGHE_MINIME || colonne < COLONNE_MINIME) {
        g.scrivi(righe / 2, 0, "Servono almeno 80x24 caratteri");
        return g;
    }
    componiMappaRivista(g, r);
    componiPannelloRivisto(g, r);
    g.scrivi(righe - 1, 0, "spazio pausa  + - velocita'  n passo  f nebbia  q esci");
    return g;
}

}  // namespace tesoro
