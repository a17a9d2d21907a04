/*
 * Decodes one UTF-8 character at a time and classifies code points. A caller hands the decoded cp
 * to the predicates and advances by the returned length; format characters and spaces are looked
 * up in sorted range tables, the other classes by direct comparison.
 */
#include "utf8.h"

#include <algorithm>
#include <iterator>

namespace {

struct Intervallo {
    uint32_t primo, ultimo;
};

// General category Cf as of Unicode 15.0, in ascending order.
constexpr Intervallo FORMATO[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

// General category Zs, in ascending order.
constexpr Intervallo SPAZI[] = {
    {0x0020, 0x0020}, {0x00A0, 0x00A0}, {0x1680, 0x1680}, {0x2000, 0x200A},
    {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
};

// Finds the first range ending at or after cp, so the table must stay ascending and without
// overlaps. U+200C lands on 200B-200F and matches; U+2010 lands on 202A-202E, which starts above
// it, and does not.
template <std::size_t N>
bool in_tabella(const Intervallo (&tabella)[N], uint32_t cp) {
    const Intervallo* it = std::lower_bound(std::begin(tabella), std::end(tabella), cp,
                                            [](const Intervallo& r, uint32_t v) { return r.ultimo < v; });
    return it != std::end(tabella) && it->primo <= cp;
}

}  // namespace

std::size_t carattere_utf8(const unsigned char* s, std::size_t len, uint32_t& cp) {
    if (len == 0) return 0;
    const unsigned char c = s[0];
    const std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || n > len) return 0;
    static constexpr unsigned char maschera[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    // Smallest value each length may encode, indexed by n: C0 80 decodes to 0, below 0x80, and is
    // refused as overlong.
    static constexpr uint32_t minimo[] = {0, 0, 0x80, 0x800, 0x10000};
    uint32_t v = c & maschera[n];
    for (std::size_t k = 1; k < n; ++k) {
        if ((s[k] & 0xC0) != 0x80) return 0;
        v = (v << 6) | (s[k] & 0x3F);
    }
    if (v < minimo[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    // Written only on success, so a refused sequence leaves the caller's cp unchanged.
    cp = v;
    return n;
}

bool e_controllo(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

bool e_formato(uint32_t cp) { return in_tabella(FORMATO, cp); }

bool e_separatore_riga(uint32_t cp) { return cp == 0x2028 || cp == 0x2029; }

bool e_spazio(uint32_t cp) { return in_tabella(SPAZI, cp); }

// Spaces count as printable, U+00A0 included; callers that refuse blanks must also ask e_spazio.
bool e_stampabile(uint32_t cp) { return !e_controllo(cp) && !e_formato(cp) && !e_separatore_riga(cp); }
