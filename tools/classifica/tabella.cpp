/*
 * Turns the counts of a log into the printed report: totals, then a table of winners ranked by
 * victories. Nicknames come from the log as raw bytes, so testo_sicuro decodes them piece by
 * piece, escapes what would disturb a terminal and cuts them to a number of columns. All alignment
 * rests on larghezza, which counts screen columns instead of bytes. The table is made in two
 * passes over the same rows, the first for the column widths and the second for the text.
 */
#include "tabella.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace classifica {

namespace {

// One code point, or one byte that is not part of a valid sequence (-1).
struct Pezzo {
    long punto;
    std::size_t lung;  // bytes it takes in the text
};

Pezzo decodifica(std::string_view t, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(t[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return {c, 1};
    std::size_t n = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
    // A sequence cut off by the end of the text gives up one byte only, so decoding goes on at the
    // very next byte and i always advances.
    if (n == 0 || i + n > t.size()) return {-1, 1};
    long punto = c & (n == 2 ? 0x1f : n == 3 ? 0x0f : 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xc0) != 0x80) return {-1, 1};
        // Each following byte adds six bits: for c3 a8 the lead gives 3, and 3 * 64 + 0x28 makes
        // 0xe8, "è".
        punto = (punto << 6) | (b(i + k) & 0x3f);
    }
    // Overlong forms, surrogates and values past the last code point are refused.
    const long minimo = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
    if (punto < minimo || punto > 0x10ffff || (punto >= 0xd800 && punto <= 0xdfff)) return {-1, 1};
    return {punto, n};
}

// Both control ranges and DEL; a terminal could act on these instead of showing them.
bool di_controllo(long p) { return p < 0x20 || (p >= 0x7f && p < 0xa0); }

// Characters that show nothing but change how the text around them is laid out.
bool invisibile(long p) {
    return p == 0xad || (p >= 0x200b && p <= 0x200f) || (p >= 0x202a && p <= 0x202e) || (p >= 0x2060 && p <= 0x2069) ||
           p == 0xfeff || (p >= 0xfff9 && p <= 0xfffb) || (p >= 0xe0000 && p <= 0xe007f);
}

// Combining marks and variation selectors, which join the character before them and take no column
// of their own.
bool combinante(long p) {
    return (p >= 0x300 && p <= 0x36f) || (p >= 0x1ab0 && p <= 0x1aff) || (p >= 0x1dc0 && p <= 0x1dff) ||
           (p >= 0x20d0 && p <= 0x20ff) || (p >= 0xfe20 && p <= 0xfe2f) || (p >= 0xfe00 && p <= 0xfe0f);
}

// East Asian wide and fullwidth characters, and the emoji blocks: two columns.
bool largo(long p) {
    return (p >= 0x1100 && p <= 0x115f) || (p >= 0x2e80 && p <= 0x303e) || (p >= 0x3041 && p <= 0x33ff) ||
           (p >= 0x3400 && p <= 0x4dbf) || (p >= 0x4e00 && p <= 0x9fff) || (p >= 0xa000 && p <= 0xa4cf) ||
           (p >= 0xac00 && p <= 0xd7a3) || (p >= 0xf900 && p <= 0xfaff) || (p >= 0xfe30 && p <= 0xfe4f) ||
           (p >= 0xff00 && p <= 0xff60) || (p >= 0xffe0 && p <= 0xffe6) || (p >= 0x1f300 && p <= 0x1f64f) ||
           (p >= 0x1f900 && p <= 0x1f9ff) || (p >= 0x20000 && p <= 0x3fffd);
}

std::size_t colonne_di(long p) { return combinante(p) ? 0 : largo(p) ? 2 : 1; }

// What one piece of the input is shown as.
std::string mostra(std::string_view t, std::size_t i, const Pezzo& pz) {
    char esc[32];
    // Escaped byte by byte, so U+0085, stored as c2 85, is shown as "\xc2\x85".
    if (pz.punto < 0 || di_controllo(pz.punto)) {
        std::string fuori;
        for (std::size_t k = 0; k < pz.lung; ++k) {
            snprintf(esc, sizeof esc, "\\x%02x", static_cast<unsigned char>(t[i + k]));
            fuori += esc;
        }
        return fuori;
    }
    if (invisibile(pz.punto)) {
        snprintf(esc, sizeof esc, "\\u{%04lx}", pz.punto);
        return esc;
    }
    return std::string(t.substr(i, pz.lung));
}

}  // namespace

std::string testo_sicuro(std::string_view testo, std::size_t colonne) {
    std::vector<std::string> parti;
    std::size_t totale = 0;
    for (std::size_t i = 0; i < testo.size();) {
        Pezzo pz = decodifica(testo, i);
        parti.push_back(mostra(testo, i, pz));
        totale += larghezza(parti.back());
        i += pz.lung;
    }
    std::string fuori;
    if (totale <= colonne) {
        for (const std::string& p : parti) fuori += p;
        return fuori;
    }
    // Leaves here because colonne - 1 below is unsigned and would wrap round at zero.
    if (colonne == 0) return fuori;
    // Cut: as many whole pieces as leave one column for the "…".
    std::size_t usate = 0;
    for (const std::string& p : parti) {
        std::size_t w = larghezza(p);
        // With 5 columns "abcdefg" gives "abcd…". A wide character that does not fit ends the text
        // one column short: three of them in 4 columns give one and the "…".
        if (usate + w > colonne - 1) break;
        fuori += p;
        usate += w;
    }
    return fuori + "\xe2\x80\xa6";
}

std::size_t larghezza(std::string_view testo) {
    std::size_t w = 0;
    for (std::size_t i = 0; i < testo.size();) {
        Pezzo pz = decodifica(testo, i);
        w += pz.punto < 0 ? 1 : colonne_di(pz.punto);
        i += pz.lung;
    }
    return w;
}

namespace {

// Pads by columns, since an accented letter takes more bytes than columns. Text already as wide as
// w is returned whole, which also keeps w - l from wrapping round.
std::string a_sinistra(const std::string& t, std::size_t w) {
    std::size_t l = larghezza(t);
    return l >= w ? t : t + std::string(w - l, ' ');
}

std::string a_destra(const std::string& t, std::size_t w) {
    std::size_t l = larghezza(t);
    return l >= w ? t : std::string(w - l, ' ') + t;
}

std::string numero(long n) { return std::to_string(n); }

// A share of the matches, with a decimal comma: "41,7%".
std::string quota(long vittorie, long partite) {
    // Without a match there is nothing to divide by.
    if (partite <= 0) return "-";
    char t[32];
    snprintf(t, sizeof t, "%.1f%%", 100.0 * static_cast<double>(vittorie) / static_cast<double>(partite));
    std::string s = t;
    std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

struct Voce {
    std::string nick;  // as shown
    long vittorie;
    long tesoro;  // of which by reaching the treasure
    long tempo;   // of which at the time-out
    long posizione;
};

// Looks the name up without adding it; a name that is not there counts as zero.
long di(const std::map<std::string, long>& conti, const std::string& nick) {
    auto it = conti.find(nick);
    return it == conti.end() ? 0 : it->second;
}

std::vector<Voce> graduatoria(const storico::Storico& s) {
    std::vector<std::pair<std::string, long>> v(s.vittorie_di.begin(), s.vittorie_di.end());
    // The map hands the names over in byte order and the sort is stable, so equal scores stay in
    // that order and the same log always gives the same table.
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<Voce> voci;
    for (std::size_t k = 0; k < v.size(); ++k) {
        // Equal scores share a position and the next one skips ahead: 5, 5 and 3 victories give 1,
        // 1 and 3.
        long pos = k > 0 && v[k].second == v[k - 1].second ? voci.back().posizione : static_cast<long>(k + 1);
        // The counts are looked up by the nickname as logged, not as shown, so two long names that
        // look alike once cut keep their own rows and numbers.
        voci.push_back({testo_sicuro(v[k].first, COLONNE_NICK), v[k].second, di(s.vittorie_tesoro_di, v[k].first),
                        di(s.vittorie_tempo_di, v[k].first), pos});
    }
    return voci;
}

}  // namespace

std::string resoconto(const storico::Storico& s) {
    std::string t;
    t += "Partite giocate: " + numero(s.partite) + "\n";
    t += "Partite vinte: " + numero(s.vittorie) + "\n";
    // Worked out by subtraction, so the two figures on this line always add up to the victories
    // above.
    t += "Vinte al tesoro: " + numero(s.vittorie - s.vittorie_tempo) +
         ", allo scadere del tempo: " + numero(s.vittorie_tempo) + "\n";
    t += "Righe lette: " + numero(s.righe) + ", righe ignorate: " + numero(s.righe_ignorate) + "\n";
    const std::vector<Voce> voci = graduatoria(s);
    if (voci.empty()) {
        t += "\nNessuna vittoria nel registro.\n";
        return t;
    }
    // The columns of old stay first, so a script that reads them still does.
    constexpr std::size_t N = 6;
    const std::string titoli[N] = {"Pos.", "Giocatore", "Vittorie", "Quota", "Tesoro", "Tempo"};
    std::size_t w[N];
    // Starting from the titles keeps a column at least as wide as its heading.
    for (std::size_t i = 0; i < N; ++i) w[i] = larghezza(titoli[i]);
    for (const Voce& v : voci) {
        // size() will do for the numbers, whose characters take one byte and one column each; the
        // nickname needs larghezza.
        w[0] = std::max(w[0], numero(v.posizione).size());
        w[1] = std::max(w[1], larghezza(v.nick));
        w[2] = std::max(w[2], numero(v.vittorie).size());
        w[3] = std::max(w[3], quota(v.vittorie, s.partite).size());
        w[4] = std::max(w[4], numero(v.tesoro).size());
        w[5] = std::max(w[5], numero(v.tempo).size());
    }
    // Reads w by reference, so it may be called only once the loop above has settled the widths.
    auto riga = [&](const std::string(&c)[N]) {
        std::string r = a_destra(c[0], w[0]) + "  " + a_sinistra(c[1], w[1]);
        for (std::size_t i = 2; i < N; ++i) r += "  " + a_destra(c[i], w[i]);
        return r + "\n";
    };
    t += "\nClassifica\n";
    t += riga(titoli);
    std::string trattini[N];
    for (std::size_t i = 0; i < N; ++i) trattini[i] = std::string(w[i], '-');
    t += riga(trattini);
    for (const Voce& v : voci) {
        const std::string celle[N] = {numero(v.posizione),          v.nick,           numero(v.vittorie),
                                      quota(v.vittorie, s.partite), numero(v.tesoro), numero(v.tempo)};
        t += riga(celle);
    }
    return t;
}

}  // namespace classifica
