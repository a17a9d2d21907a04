/*
 * Wraps a page's markup in the shared HTML document and builds the links of its navigation.
 * cornice() works out the world's base path once with base_di(), then appends head, heading,
 * navigation and corpo to one string in document order. Titles, world names and link targets pass
 * through html(); corpo, script and the link labels are appended as they stand, so callers must
 * pass those ready for markup.
 */
#include "cornice.h"

#include "testo.h"

namespace web {

namespace {

void voce(std::string& out, std::string_view href, const char* testo, bool attiva) {
    out += "<a href=\"";
    html(out, href);
    out += attiva ? "\" aria-current=\"page\">" : "\">";
    out += testo;
    out += "</a>";
}

}  // namespace

// Both forms end in a slash because cornice() appends page names directly: mondo "nord" gives
// "/mondo/nord/", hence "/mondo/nord/storico".
std::string base_di(std::string_view mondo) {
    if (mondo.empty()) return "/";
    std::string base = "/mondo/";
    base += mondo;
    base += '/';
    return base;
}

std::string cornice(std::string_view titolo, Sezione attiva, std::string_view corpo, bool con_script,
                    std::string_view mondo, std::string_view script) {
    const std::string base = base_di(mondo);
    std::string out;
    out.reserve(corpo.size() + 1024);
    out +=
        "<!DOCTYPE html>\n<html lang=\"it\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    html(out, titolo);
    out +=
        "</title>\n<link rel=\"stylesheet\" href=\"/static/pagina.css\">\n"
        "<link rel=\"icon\" href=\"/static/icona.svg\" type=\"image/svg+xml\">\n";
    if (con_script) {
        out += "<script src=\"";
        out += script.empty() ? std::string_view("/static/pagina.js") : script;
        out += "\" defer></script>\n";
    }
    out += "</head>\n<body data-base=\"";
    html(out, base);
    out += "\">\n<header><h1>Caccia al tesoro";
    if (!mondo.empty()) {
        out += ": ";
        html(out, mondo);
    }
    out += "</h1><nav>";
    // A world's page needs the way back to the index, and the index itself shows the entry as
    // current; a single-world site has neither case, so no such link.
    if (!mondo.empty() || attiva == Sezione::Mondi) voce(out, "/", "Mondi", attiva == Sezione::Mondi);
    if (attiva != Sezione::Mondi) {
        voce(out, base, "Partita", attiva == Sezione::Partita);
        voce(out, base + "storico", "Storico", attiva == Sezione::Storico);
    }
    voce(out, base + "stato.json", "stato.json", false);
    out += "</nav></header>\n<main>\n";
    out += corpo;
    out += "</main>\n</body>\n</html>\n";
    return out;
}

}  // namespace web
