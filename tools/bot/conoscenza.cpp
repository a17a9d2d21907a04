#include "conoscenza.h"

#include <array>

namespace bot {

namespace {

constexpr std::array<char, 4> TASTI = {'w', 'a', 's', 'd'};

}  // namespace

bool nella_mappa(Punto p) { return p.r >= 0 && p.r < LATO && p.c >= 0 && p.c < LATO; }

Punto vicino(Punto p, char tasto) {
    switch (tasto) {
        case 'w': return {p.r - 1, p.c};
        case 's': return {p.r + 1, p.c};
        case 'a': return {p.r, p.c - 1};
        case 'd': return {p.r, p.c + 1};
        default: return p;
    }
}

char tasto_verso(Punto da, Punto a) {
    for (char t : TASTI) {
        if (vicino(da, t) == a) return t;
    }
    return 0;
}

Conoscenza::Conoscenza() {
    for (auto& riga : celle_) riga.fill(Cella::Ignota);
    for (auto& riga : occupata_fino_) riga.fill(0);
}

Cella Conoscenza::cella(Punto p) const { return nella_mappa(p) ? celle_[p.r][p.c] : Cella::Ostacolo; }

void Conoscenza::segna(Punto p, Cella c) {
    if (nella_mappa(p)) celle_[p.r][p.c] = c;
}

void Conoscenza::segna_giocatore(Punto p, int fino_a) {
    if (nella_mappa(p)) occupata_fino_[p.r][p.c] = fino_a;
}

bool Conoscenza::occupata(Punto p, int mossa) const { return nella_mappa(p) && occupata_fino_[p.r][p.c] > mossa; }

bool Conoscenza::percorribile(Punto p, int mossa) const {
    Cella c = cella(p);
    return (c == Cella::Libera || c == Cella::Ignota) && !occupata(p, mossa);
}

std::optional<char> Conoscenza::primo_passo(Punto da, int mossa, const std::function<bool(Punto)>& e_meta) const {
    if (!nella_mappa(da)) return std::nullopt;
    // For every cell reached, the key of the first step that led there.
    std::array<std::array<char, LATO>, LATO> primo{};
    std::array<Punto, LATO * LATO> coda;
    std::size_t testa = 0, fondo = 0;
    primo[da.r][da.c] = '.';
    coda[fondo++] = da;
    while (testa < fondo) {
        Punto p = coda[testa++];
        for (char t : TASTI) {
            Punto n = vicino(p, t);
            if (!nella_mappa(n) || primo[n.r][n.c] != 0) continue;
            char via = p == da ? t : primo[p.r][p.c];
            if (e_meta(n)) return via;
            if (!percorribile(n, mossa)) continue;
            primo[n.r][n.c] = via;
            coda[fondo++] = n;
        }
    }
    return std::nullopt;
}

std::optional<char> Conoscenza::passo_verso(Punto da, Punto meta, int mossa) const {
    if (!nella_mappa(meta) || da == meta) return std::nullopt;
    return primo_passo(da, mossa, [meta](Punto p) { return p == meta; });
}

std::optional<char> Conoscenza::passo_verso_ignota(Punto da, int mossa) const {
    return primo_passo(da, mossa,
                       [this, mossa](Punto p) { return cella(p) == Cella::Ignota && !occupata(p, mossa); });
}

int Conoscenza::ignote() const {
    int n = 0;
    for (const auto& riga : celle_) {
        for (Cella c : riga) n += c == Cella::Ignota;
    }
    return n;
}

}  // namespace bot
