/*
 * Turns raw bytes into text for HTML, JSON and URL paths, appending to a string the caller owns.
 * The HTML and JSON writers walk the input one UTF-8 sequence at a time, with lunghezza_utf8
 * telling how far to step; on 0 they write a replacement and step a single byte, so the loop still
 * moves on. The URL writer goes byte by byte and does not check UTF-8.
 */
#include "testo.h"

#include <cstdio>

namespace web {

namespace {

constexpr std::string_view SOSTITUTO = "\xef\xbf\xbd";  // U+FFFD

bool continuazione(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// Reads s[i] unchecked, so i must be below s.size().
std::size_t lunghezza_utf8(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    unsigned minimo = 0;
    unsigned valore = 0;
    if (c < 0x80) return 1;
    // 0xC0 and 0xC1 could only begin overlong forms of values below 0x80, so they fall through to
    // 0.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2, minimo = 0x80, valore = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, minimo = 0x800, valore = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, minimo = 0x10000, valore = c & 0x07;
    } else {
        return 0;
    }
    // Keeps the loop below inside s: a sequence cut off by the end counts as invalid.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        auto d = static_cast<unsigned char>(s[i + k]);
        if (!continuazione(d)) return 0;
        // Six bits come from each continuation byte: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        valore = (valore << 6) | (d & 0x3F);
    }
    bool surrogato = valore >= 0xD800 && valore <= 0xDFFF;
    // The minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800.
    if (valore < minimo || valore > 0x10FFFF || surrogato) return 0;
    return n;
}

void html(std::string& out, std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = lunghezza_utf8(s, i);
        auto c = static_cast<unsigned char>(s[i]);
        // Tabs and newlines are below 0x20 too, so they also become U+FFFD.
        if (n == 0 || (n == 1 && (c < 0x20 || c == 0x7F))) {
            out += SOSTITUTO;
            i += 1;
            continue;
        }
        switch (s[i]) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out.append(s.substr(i, n)); break;
        }
        i += n;
    }
}

std::string html(std::string_view s) {
    std::string out;
    html(out, s);
    return out;
}

void json(std::string& out, std::string_view s) {
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = lunghezza_utf8(s, i);
        if (n == 0) {
            out += "\\ufffd";
            i += 1;
            continue;
        }
        auto c = static_cast<unsigned char>(s[i]);
        if (n == 1 && (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '&')) {
            char buf[8];
            // Six characters and the terminator take seven of the eight bytes.
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else {
            out.append(s.substr(i, n));
        }
        i += n;
    }
    out += '"';
}

void segmento_url(std::string& out, std::string_view s) {
    static constexpr char CIFRE[] = "0123456789ABCDEF";
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        const bool libero = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
                            b == '.' || b == '_' || b == '~';
        if (libero) {
            out += c;
            continue;
        }
        out += '%';
        // High half first: 0xE9 becomes %E9.
        out += CIFRE[b >> 4];
        out += CIFRE[b & 15];
    }
}

}  // namespace web
