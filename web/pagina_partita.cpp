/*
 * Renders one Vista as the live page: notice, state line, grid, then the panels of players,
 * outcomes and standings. pagina_partita opens and closes the containers, and the helpers append
 * their part to the same string, so the order of the calls is the order on the page. A player's
 * index in the feed's list picks its letter both in the grid and in the list beside it, which is
 * what ties the two together.
 */
#include "pagina_partita.h"

#include "cornice.h"
#include "pagina_giocatore.h"
#include "testo.h"

namespace web {

namespace {

// The class and text of one cell: a player's letter, or, once the match is
// over, what its map held there.
void cella(std::string& out, const Vista& v, int r, int c) {
    const auto& s = v.partita;
    // Players are tried before the map, so a player hides what its cell holds. With two on the
    // same cell, the first in the list is the one drawn.
    for (std::size_t i = 0; i < s.giocatori.size(); ++i) {
        const auto& g = s.giocatori[i];
        if (g.riga == r && g.colonna == c) {
            out += "<td class=\"g\" title=\"";
            html(out, g.nick);
            out += "\">";
            out += glifo(i);
            out += "</td>";
            return;
        }
    }
    // A cell counts as free unless the match is over and the map reaches it. The row must be
    // checked before the column, because the column check already indexes the row; a short or
    // missing map thus gives blank cells instead of a read out of range.
    char m = protocol::FEED_LIBERA;
    if (s.stato == protocol::StatoPartita::Finita && static_cast<std::size_t>(r) < s.mappa.size() &&
        static_cast<std::size_t>(c) < s.mappa[static_cast<std::size_t>(r)].size())
        m = s.mappa[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
    switch (m) {
        case protocol::FEED_OSTACOLO: out += "<td class=\"o\">#</td>"; return;
        case protocol::FEED_TESORO: out += "<td class=\"t\">@</td>"; return;
        case '0':
        case '1':
        case '2':
        case '3':
            out += "<td class=\"i\">";
            out += m;
            out += "</td>";
            return;
        // Whatever is not listed above, free cells included, is drawn blank, so an unexpected
        // character of the map never reaches the page.
        default: out += "<td></td>"; return;
    }
}

// The size comes from the protocol's constants and not from the map received, so the table is
// whole even before a map is known. The empty first heading stands over the column of row numbers.
void griglia(std::string& out, const Vista& v) {
    out += "<table class=\"griglia\" id=\"griglia\" aria-label=\"Mappa\"><thead><tr><th></th>";
    for (int c = 0; c < protocol::COLONNE; ++c) out += "<th>" + std::to_string(c) + "</th>";
    out += "</tr></thead><tbody>";
    for (int r = 0; r < protocol::RIGHE; ++r) {
        out += "<tr><th>" + std::to_string(r) + "</th>";
        for (int c = 0; c < protocol::COLONNE; ++c) cella(out, v, r, c);
        out += "</tr>";
    }
    out += "</tbody></table>\n";
}

void giocatori(std::string& out, const Vista& v) {
    const auto& gs = v.partita.giocatori;
    out += "<section><h2>Giocatori (<span id=\"quanti\">" + std::to_string(gs.size()) +
           "</span>)</h2><ul id=\"giocatori\">";
    for (std::size_t i = 0; i < gs.size(); ++i) {
        out += "<li><b class=\"glifo\">" + glifo(i) + "</b> ";
        // Already escaped by descrizione_giocatore; another html() here would show the entities as
        // text. The outcomes in esiti() follow the same rule.
        out += descrizione_giocatore(gs[i]);
        out += "</li>";
    }
    out += "</ul></section>\n";
}

void esiti(std::string& out, const Vista& v) {
    out += "<section><h2>Ultime partite</h2><ul id=\"esiti\">";
    for (const auto& e : v.esiti) out += "<li>" + descrizione_esito(e) + "</li>";
    out += "</ul></section>\n";
}

void classifica(std::string& out, const Vista& v, const std::string& base) {
    const auto& righe = v.partita.classifica;
    out +=
        "<section><h2>Classifica</h2><table class=\"classifica\" id=\"classifica\"><thead><tr><th>#</th>"
        "<th>Giocatore</th><th>Vittorie</th><th>Tesoro</th><th>Tempo</th></tr></thead><tbody>";
    std::size_t n = std::min(righe.size(), CLASSIFICA_MOSTRATA);
    // Each row is compared only with the one before, so the list must come sorted by total
    // victories. Totals 5, 3, 3, 2 give positions 1, 2, 2, 4: the third row keeps the 2, and the
    // fourth takes its own index plus one.
    std::size_t posizione = 1;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& c = righe[i];
        // Players with as many victories share a position.
        if (i > 0 && righe[i - 1].tesoro + righe[i - 1].tempo != c.tesoro + c.tempo) posizione = i + 1;
        out += "<tr><td>" + std::to_string(posizione) + "</td><td><a href=\"";
        // Two escapes for two purposes: link_giocatore makes the nickname a URL segment, html()
        // then makes the whole link fit for the attribute.
        html(out, link_giocatore(base, c.nick));
        out += "\">";
        html(out, c.nick);
        out += "</a></td><td>" + std::to_string(c.tesoro + c.tempo) + "</td><td>" + std::to_string(c.tesoro) +
               "</td><td>" + std::to_string(c.tempo) + "</td></tr>";
    }
    out += "</tbody></table></section>\n";
}

}  // namespace

std::string descrizione_giocatore(const protocol::GiocatoreFeed& g) { return html(testo_giocatore(g)); }

std::string descrizione_esito(const protocol::EsitoFeed& e) { return html(testo_esito(e)); }

std::string pagina_partita(const Vista& v, std::string_view mondo) {
    std::string corpo;
    corpo.reserve(16384);
    corpo += "<p id=\"avviso\" class=\"avviso\"";
    // The notice is in the page even when the server answers, only hidden, so that the page's
    // script has an element to show when the connection is lost later.
    if (v.raggiungibile) corpo += " hidden";
    corpo += ">";
    corpo += NON_RAGGIUNGIBILE;
    corpo += "</p>\n<p id=\"stato\" class=\"stato\">";
    html(corpo, testo_stato(v.mai_visto, v.raggiungibile, v.partita));
    corpo += "</p>\n<div class=\"partita\">\n";
    griglia(corpo, v);
    corpo += "<div class=\"pannelli\">\n";
    giocatori(corpo, v);
    esiti(corpo, v);
    classifica(corpo, v, base_di(mondo));
    corpo += "</div>\n</div>\n";
    return cornice("Caccia al tesoro: la partita", Sezione::Partita, corpo, true, mondo);
}

}  // namespace web
