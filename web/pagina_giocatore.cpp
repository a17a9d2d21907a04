/*
 * Builds a player's page as one HTML string. The nickname is looked up in two separate maps of the
 * Quadro, one of players seen and one of victories, and being in either is enough for a page.
 * Heading, counts, dates and table are then appended in reading order to the same string, and
 * cornice() wraps the result. Each table row joins the player's own match with the victory
 * recorded for it and with its recording, if there is one.
 */
#include "pagina_giocatore.h"

#include "cornice.h"
#include "pagina_rivedi.h"
#include "testo.h"

namespace web {

namespace {

// Only the raw text of the log goes through html(); the parsed forms are appended as data_ora_di
// gives them. An empty date becomes a dash, so the cell is not left blank.
void data(std::string& out, const std::string& testo) {
    const DataOra d = data_ora_di(testo);
    if (d.testo.empty()) {
        html(out, testo.empty() ? std::string_view("-") : std::string_view(testo));
        return;
    }
    out += "<time datetime=\"" + d.iso + "\">" + d.testo + "</time>";
}

// The victory of that match among those the history keeps, or nullptr.
const storico::PartitaChiusa* vittoria_di(const Quadro& q, const PartitaGiocata& p) {
    // The number alone does not identify a match, since numbering begins again from 1 when the
    // server starts: two matches may both be number 3, and the date tells them apart. The pointer
    // returned leads into q.partite, so it holds only while q is unchanged.
    for (auto it = q.partite.rbegin(); it != q.partite.rend(); ++it)
        if (it->numero == p.numero && it->data == p.data) return &*it;
    return nullptr;
}

void esito(std::string& out, const storico::PartitaChiusa* v, std::string_view nick) {
    if (v == nullptr) {
        out += "<td class=\"esito\">senza vincitore</td>";
        return;
    }
    const char* come = v->modo == storico::ModoVittoria::Tempo ? "tempo scaduto" : "tesoro";
    // A victory of the page's own player is marked with the extra class and needs no name; another
    // winner is named, escaped.
    if (v->vincitore == nick) {
        out += "<td class=\"esito vinta\">vinta (";
        out += come;
        out += ")</td>";
        return;
    }
    out += "<td class=\"esito\">vinta da ";
    html(out, v->vincitore);
    out += " (";
    out += come;
    out += ")</td>";
}

void riga(std::string& out, const Quadro& q, const PartitaGiocata& p, std::string_view nick,
          const ElencoRegistrazioni* registrazioni, const std::string& base) {
    out += "<tr><td>" + std::to_string(p.numero) + "</td><td>";
    data(out, p.data);
    out += "</td>";
    esito(out, vittoria_di(q, p), nick);
    const long inizio = secondi_di(p.data);
    // A negative time means the date gave no usable instant, so no recording is looked for and
    // cella_rivedi gets nullptr, which it writes as a dash.
    const VoceRegistrazione* r = registrazioni == nullptr || inizio < 0
                                     ? nullptr
                                     : registrazioni->della_partita(p.numero, inizio);
    cella_rivedi(out, r, base);
    out += "</tr>";
}

}  // namespace

std::string link_giocatore(std::string_view base, std::string_view nick) {
    std::string out(base);
    out += "giocatore/";
    // Only the nickname is escaped here, and for a URL, not for HTML: callers that put the link in
    // an attribute still pass it through html().
    segmento_url(out, nick);
    return out;
}

std::optional<std::string> pagina_giocatore(const Quadro& q, std::string_view nick,
                                            const ElencoRegistrazioni* registrazioni, std::string_view mondo) {
    const auto g = q.giocatori.find(nick);
    const auto v = q.vittorie.find(std::string(nick));
    if (g == q.giocatori.end() && v == q.vittorie.end()) return std::nullopt;
    const std::string base = base_di(mondo);
    // A player seen but without victories gets a default Vittorie, so the counts below need no
    // special case.
    const Vittorie vittorie = v == q.vittorie.end() ? Vittorie{} : v->second;
    std::string corpo = "<h2>Giocatore <span class=\"nick\" id=\"nick\">";
    html(corpo, nick);
    corpo += "</span></h2>\n<p id=\"vittorie\">Vittorie: " + std::to_string(vittorie.tesoro + vittorie.tempo) +
             " (<span class=\"tesoro\">tesoro " + std::to_string(vittorie.tesoro) +
             "</span>, <span class=\"tempo\">tempo scaduto " + std::to_string(vittorie.tempo) + "</span>)</p>\n";
    // g may be end() here, for a nickname found only among the victories: the page then has no
    // dates and an empty table. The same check guards the rows below.
    if (g != q.giocatori.end()) {
        corpo += "<p id=\"visto\">Visto la prima volta: ";
        data(corpo, g->second.primo);
        corpo += "; l'ultima: ";
        data(corpo, g->second.ultimo);
        corpo += "</p>\n";
    }
    corpo +=
        "<h2>Ultime partite giocate</h2>\n<div class=\"tabella\"><table class=\"storico\" id=\"partite-giocatore\">"
        "<thead><tr><th>Partita</th><th>Data</th><th>Esito</th><th>Rivedi</th></tr></thead><tbody>";
    if (g != q.giocatori.end()) {
        const auto& partite = g->second.partite;
        // Walked from the end, so the match stored last is on the first row.
        for (auto it = partite.rbegin(); it != partite.rend(); ++it) riga(corpo, q, *it, nick, registrazioni, base);
    }
    corpo += "</tbody></table></div>\n";
    std::string titolo = "Caccia al tesoro: ";
    titolo += nick;
    return cornice(titolo, Sezione::Altro, corpo, false, mondo);
}

}  // namespace web
