/*
 * Holds two grids, one with what was seen on each cell and one with the move number until which
 * another player blocks it, and searches paths over both. The two public searches differ only in
 * their goal and share primo_passo. Blocks expire by comparison with the move number passed in, so
 * nothing has to be cleared as moves go by.
 */
#include "conoscenza.h"

#include <array>
#include <string_view>

#include "path.h"
#include "protocol.h"

namespace bot {

namespace {

constexpr std::array<char, 4> TASTI = {protocol::SU, protocol::SINISTRA, protocol::GIU, protocol::DESTRA};

}  // namespace

bool nella_mappa(Punto p) { return protocol::dentro_mappa(p.r, p.c); }

Punto vicino(Punto p, char tasto) {
    Punto n;
    protocol::cella_bersaglio(tasto, p.r, p.c, n.r, n.c);
    return n;
}

char tasto_verso(Punto da, Punto a) {
    for (char t : TASTI) {
        if (vicino(da, t) == a) return t;
    }
    return 0;
}

Conoscenza::Conoscenza() {
    for (auto& riga : celle_) riga.fill(Cella::Ignota);
    // Zero blocks nothing, since occupata needs a value strictly above the move number.
    for (auto& riga : occupata_fino_) riga.fill(0);
}

Cella Conoscenza::cella(Punto p) const { return nella_mappa(p) ? celle_[p.r][p.c] : Cella::Ostacolo; }

void Conoscenza::segna(Punto p, Cella c) {
    if (nella_mappa(p)) celle_[p.r][p.c] = c;
}

void Conoscenza::segna_giocatore(Punto p, int fino_a) {
    if (nella_mappa(p)) occupata_fino_[p.r][p.c] = fino_a;
}

// With fino_a 12 the cell is blocked at move 11 and free at move 12.
bool Conoscenza::occupata(Punto p, int mossa) const { return nella_mappa(p) && occupata_fino_[p.r][p.c] > mossa; }

bool Conoscenza::percorribile(Punto p, int mossa) const {
    Cella c = cella(p);
    // Unseen cells count as crossable, so a path may lead through unexplored ground; a known clue
    // can only be a destination.
    return (c == Cella::Libera || c == Cella::Ignota) && !occupata(p, mossa);
}

std::optional<char> Conoscenza::primo_passo(Punto da, int mossa, const std::function<bool(Punto)>& e_meta) const {
    // A goal is a cell of the map other than the start.
    auto meta = [&](int r, int c) { return nella_mappa({r, c}) && !(Punto{r, c} == da) && e_meta({r, c}); };
    auto tasti = protocol::percorso_piu_breve(da.r, da.c, std::string_view(TASTI.data(), TASTI.size()), meta,
                                              [&](int r, int c) {
                                                  return percorribile({r, c}, mossa);
                                              });
    if (!tasti) return std::nullopt;
    // The start is never a goal, so a path found has at least one key and front() is valid.
    return tasti->front();
}

std::optional<char> Conoscenza::passo_verso(Punto da, Punto meta, int mossa) const {
    if (!nella_mappa(meta) || da == meta) return std::nullopt;
    return primo_passo(da, mossa, [meta](Punto p) { return p == meta; });
}

std::optional<char> Conoscenza::passo_verso_ignota(Punto da, int mossa) const {
    // Goals are not tested with percorribile, so an unseen cell held by another player has to be
    // excluded here.
    return primo_passo(da, mossa, [this, mossa](Punto p) { return cella(p) == Cella::Ignota && !occupata(p, mossa); });
}

int Conoscenza::ignote() const {
    int n = 0;
    for (const auto& riga : celle_) {
        for (Cella c : riga) n += c == Cella::Ignota;
    }
    return n;
}

}  // namespace bot
