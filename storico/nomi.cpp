#include "nomi.h"

#include <cstdint>
#include <cstdio>

#include "utf8.h"

namespace storico {

namespace {

bool esadecimale(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The length of the escape "\xNN" at the start of s, or 0.
std::size_t escape(std::string_view s) {
    return s.size() >= 4 && s[0] == '\\' && s[1] == 'x' && esadecimale(s[2]) && esadecimale(s[3]) ? 4 : 0;
}

// The next piece of the name as it is to be written: an escape kept, a
// printable character kept, or one byte escaped. Its length in the original
// goes to preso.
std::string pezzo(std::string_view s, std::size_t& preso) {
    if (std::size_t e = escape(s); e > 0) {
        preso = e;
        return std::string(s.substr(0, e));
    }
    uint32_t cp = 0;
    const std::size_t lung = carattere_utf8(reinterpret_cast<const unsigned char*>(s.data()), s.size(), cp);
    if (lung > 0 && cp != '\\' && e_stampabile(cp)) {
        preso = lung;
        return std::string(s.substr(0, lung));
    }
    preso = 1;
    char esc[5];
    std::snprintf(esc, sizeof esc, "\\x%02x", static_cast<unsigned char>(s[0]));
    return esc;
}

}  // namespace

std::string nome_dal_log(std::string_view nome) {
    constexpr std::string_view SEGNO = SEGNO_TAGLIO;
    const bool segnato = nome.size() >= SEGNO.size() && nome.substr(nome.size() - SEGNO.size()) == SEGNO;
    if (segnato) nome.remove_suffix(SEGNO.size());
    const std::size_t spazio = LUNG_MAX_NOME - SEGNO.size();
    std::string out;
    std::size_t entro_spazio = 0;  // the last piece boundary that leaves room for the mark
    bool troppo = false;
    while (!nome.empty()) {
        std::size_t preso = 0;
        const std::string p = pezzo(nome, preso);
        if (out.size() + p.size() > LUNG_MAX_NOME) {
            troppo = true;
            break;
        }
        out += p;
        if (out.size() <= spazio) entro_spazio = out.size();
        nome.remove_prefix(preso);
    }
    if (troppo || segnato) {
        if (out.size() > spazio) out.resize(entro_spazio);
        out += SEGNO;
    }
    return out;
}

}  // namespace storico
