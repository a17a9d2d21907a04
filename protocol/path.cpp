/*
 * Spreads outward from the start through a queue of cells, recording for each one its predecessor
 * and the key that entered it. When e_meta accepts a neighbour, ricostruisci follows those records
 * back to spell out the keys. All working state is local to one call.
 */
#include "path.h"

#include <array>

#include "protocol.h"

namespace protocol {

namespace {

struct Cella {
    int riga = 0, colonna = 0;
};

using Precedenti = std::array<std::array<int, COLONNE>, RIGHE>;  // -1 at the start, -2 not reached
using Vie = std::array<std::array<char, COLONNE>, RIGHE>;        // the key that led into each cell

// With 20 columns, cell (2, 5) becomes 45; dividing by COLONNE gives back 2, the remainder 5.
int indice(Cella c) { return c.riga * COLONNE + c.colonna; }

// The keys that lead from the start to p, then ultimo.
std::string ricostruisci(const Precedenti& prec, const Vie& via, Cella p, char ultimo) {
    std::string tasti(1, ultimo);
    // The walk runs backwards, so each key goes in front. If p is the start, its -1 ends the loop
    // at once and ultimo is the whole answer.
    for (int at = indice(p); prec[at / COLONNE][at % COLONNE] != -1; at = prec[at / COLONNE][at % COLONNE])
        tasti.insert(tasti.begin(), via[at / COLONNE][at % COLONNE]);
    return tasti;
}

}  // namespace

std::optional<std::string> percorso_piu_breve(int riga, int colonna, std::string_view tasti,
                                              const std::function<bool(int, int)>& e_meta,
                                              const std::function<bool(int, int)>& percorribile) {
    if (!dentro_mappa(riga, colonna)) return std::nullopt;
    Precedenti prec;
    for (auto& r : prec) r.fill(-2);
    Vie via{};
    // A cell is queued only while its prec is -2, hence at most once, so the array cannot
    // overflow.
    std::array<Cella, RIGHE * COLONNE> coda;
    std::size_t testa = 0, fondo = 0;
    prec[riga][colonna] = -1;
    coda[fondo++] = {riga, colonna};
    while (testa < fondo) {
        Cella p = coda[testa++];
        for (char t : tasti) {
            Cella n;
            if (!cella_bersaglio(t, p.riga, p.colonna, n.riga, n.colonna)) continue;
            // n may lie outside the map here, so it must not index prec before the bounds check
            // below.
            if (e_meta(n.riga, n.colonna)) return ricostruisci(prec, via, p, t);
            if (!dentro_mappa(n.riga, n.colonna) || prec[n.riga][n.colonna] != -2) continue;
            if (!percorribile(n.riga, n.colonna)) continue;
            prec[n.riga][n.colonna] = indice(p);
            via[n.riga][n.colonna] = t;
            coda[fondo++] = n;
        }
    }
    return std::nullopt;
}

}  // namespace protocol
