/*
 * Builds the page in one string, from head to closing tags. The title is escaped here, whereas
 * corpo goes in as it is, so its escaping is up to the caller.
 */
#include "cornice.h"

#include "testo.h"

namespace web {

namespace {

// href and testo are written unescaped, so they must be fixed texts such as those passed below.
void voce(std::string& out, const char* href, const char* testo, bool attiva) {
    out += "<a href=\"";
    out += href;
    out += attiva ? "\" aria-current=\"page\">" : "\">";
    out += testo;
    out += "</a>";
}

}  // namespace

std::string cornice(std::string_view titolo, Sezione attiva, std::string_view corpo, bool con_script) {
    std::string out;
    // Room for the body plus the frame, to spare repeated reallocation.
    out.reserve(corpo.size() + 1024);
    out +=
        "<!DOCTYPE html>\n<html lang=\"it\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    html(out, titolo);
    out +=
        "</title>\n<link rel=\"stylesheet\" href=\"/static/pagina.css\">\n"
        "<link rel=\"icon\" href=\"/static/icona.svg\" type=\"image/svg+xml\">\n";
    if (con_script) out += "<script src=\"/static/pagina.js\" defer></script>\n";
    out += "</head>\n<body>\n<header><h1>Caccia al tesoro</h1><nav>";
    voce(out, "/", "Partita", attiva == Sezione::Partita);
    voce(out, "/storico", "Storico", attiva == Sezione::Storico);
    // No section stands for this link, so it is never marked as current.
    voce(out, "/stato.json", "stato.json", false);
    out += "</nav></header>\n<main>\n";
    out += corpo;
    out += "</main>\n</body>\n</html>\n";
    return out;
}

}  // namespace web
