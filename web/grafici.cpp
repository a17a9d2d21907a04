/*
 * Draws two bar charts as SVG text, one of victories per player and one of matches per day. Both
 * copy a map into rows, keep a limited number of them, scale the bars to the highest value kept
 * and append shapes to one string. Coordinates are in viewBox units, with y growing downwards.
 */
#include "grafici.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "testo.h"

namespace web {

namespace {

std::string num(double x) {
    char buf[32];
    snprintf(buf, sizeof buf, "%.1f", x);
    return buf;
}

// classe goes into the markup unescaped, so it must be a fixed word.
void rettangolo(std::string& out, double x, double y, double w, double h, const char* classe) {
    out += "<rect class=\"" + std::string(classe) + "\" x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) +
           "\" height=\"" + num(h) + "\"/>";
}

void scritta(std::string& out, double x, double y, const char* ancora, std::string_view testo) {
    out += "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + ancora + "\">";
    // Nicknames come through here, and escaping keeps their characters from being read as markup.
    html(out, testo);
    out += "</text>";
}

// A nickname cut to a width the chart has room for (whole UTF-8 characters).
std::string accorciato(const std::string& nick, std::size_t caratteri) {
    std::size_t i = 0, n = 0;
    while (i < nick.size() && n < caratteri) {
        std::size_t l = lunghezza_utf8(nick, i);
        // A length of zero still advances one byte; otherwise the loop would count without moving.
        i += l ? l : 1;
        ++n;
    }
    // The ellipsis comes on top of the limit: 18 characters stay whole, 19 become 18 and the
    // ellipsis.
    return i < nick.size() ? nick.substr(0, i) + "…" : nick;
}

}  // namespace

std::string grafico_vittorie(const std::map<std::string, Vittorie>& vittorie, std::size_t massimo) {
    std::vector<std::pair<std::string, Vittorie>> righe(vittorie.begin(), vittorie.end());
    // Names are unique keys, so the last comparison settles every tie and the order is the same
    // each time.
    std::sort(righe.begin(), righe.end(), [](const auto& a, const auto& b) {
        long ta = a.second.tesoro + a.second.tempo, tb = b.second.tesoro + b.second.tempo;
        if (ta != tb) return ta > tb;
        if (a.second.tesoro != b.second.tesoro) return a.second.tesoro > b.second.tesoro;
        return a.first < b.first;
    });
    if (righe.size() > massimo) righe.resize(massimo);
    // Starting from 1 avoids a division by zero when there are no rows or all counts are zero.
    long picco = 1;
    for (const auto& r : righe) picco = std::max(picco, r.second.tesoro + r.second.tempo);
    const double alto = 22, sinistra = 150, largo = 380;
    double altezza = 30 + alto * static_cast<double>(righe.size());
    std::string out = "<svg class=\"grafico\" id=\"grafico-vittorie\" role=\"img\" viewBox=\"0 0 600 " + num(altezza) +
                      "\" aria-label=\"Vittorie per giocatore\">";
    for (std::size_t i = 0; i < righe.size(); ++i) {
        const auto& [nick, v] = righe[i];
        double y = 10 + alto * static_cast<double>(i);
        // The longest bar fills 380 units. With a peak of 4, a player with 3 and 1 gets 285 and
        // 95, the second part starting where the first ends.
        double wt = largo * static_cast<double>(v.tesoro) / static_cast<double>(picco);
        double wm = largo * static_cast<double>(v.tempo) / static_cast<double>(picco);
        scritta(out, sinistra - 6, y + 14, "end", accorciato(nick, 18));
        rettangolo(out, sinistra, y, wt, alto - 6, "tesoro");
        rettangolo(out, sinistra + wt, y, wm, alto - 6, "tempo");
        scritta(out, sinistra + wt + wm + 6, y + 14, "start",
                std::to_string(v.tesoro + v.tempo) + " (" + std::to_string(v.tesoro) + "+" + std::to_string(v.tempo) +
                    ")");
    }
    out += "</svg>";
    return out;
}

std::string grafico_giorni(const std::map<std::string, long>& per_giorno, std::size_t giorni) {
    std::vector<std::pair<std::string, long>> righe(per_giorno.begin(), per_giorno.end());
    // The map is sorted by key, so dropping from the front keeps the latest days if keys run year,
    // month, day. The size check keeps the iterator within the vector.
    if (righe.size() > giorni) righe.erase(righe.begin(), righe.end() - static_cast<long>(giorni));
    long picco = 1;
    for (const auto& r : righe) picco = std::max(picco, r.second);
    // The step depends on the days asked for, not on those present: 7 gives 80 units each, with a
    // column of 64, even if only two days have data.
    const double fondo = 170, alto = 140, passo = 560.0 / static_cast<double>(std::max<std::size_t>(giorni, 1));
    std::string out =
        "<svg class=\"grafico\" id=\"grafico-giorni\" role=\"img\" viewBox=\"0 0 600 220\" "
        "aria-label=\"Partite per giorno\">";
    for (std::size_t i = 0; i < righe.size(); ++i) {
        const auto& [giorno, n] = righe[i];
        double h = alto * static_cast<double>(n) / static_cast<double>(picco);
        double x = 30 + passo * static_cast<double>(i);
        // The top edge is fondo - h, so the columns all stand on the axis.
        rettangolo(out, x, fondo - h, passo * 0.8, h, "giorno");
        scritta(out, x + passo * 0.4, fondo - h - 4, "middle", std::to_string(n));
        // Day and month under the column (the year is in the table).
        scritta(out, x + passo * 0.4, fondo + 16, "middle",
                giorno.size() == 10 ? giorno.substr(8, 2) + "/" + giorno.substr(5, 2) : giorno);
    }
    // The axis comes last, so it is painted over the feet of the columns.
    out += "<line class=\"asse\" x1=\"25\" y1=\"" + num(fondo) + "\" x2=\"595\" y2=\"" + num(fondo) + "\"/></svg>";
    return out;
}

}  // namespace web
