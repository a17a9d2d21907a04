/*
 * Writes the history page from a Quadro: totals, two charts, and one page of the table of won
 * matches between two identical navigation bars. The page number goes through two steps:
 * pagina_chiesta turns the query text into a number of at least 1, and pagina_storico brings it
 * down to the last page that exists. Everything after that, links and rows alike, relies on the
 * number being in range. When the history is unavailable, only the reason is shown.
 */
#include "pagina_storico.h"

#include <cstring>

#include "cornice.h"
#include "grafici.h"
#include "pagina_giocatore.h"
#include "pagina_rivedi.h"
#include "storico_web.h"
#include "testo.h"

namespace web {

namespace {

constexpr int INDIZI_DEL_TESORO = 4;

// The date of the match as a date; the log's own text when it is not one.
void data_partita(std::string& out, const std::string& data) {
    const DataOra d = data_ora_di(data);
    // An empty date stays empty here, unlike on the player's page, which puts a dash.
    if (d.testo.empty()) {
        html(out, data);
        return;
    }
    out += "<time datetime=\"" + d.iso + "\">" + d.testo + "</time>";
}

// The links to the match's replay and recording, or a dash without one.
void rivedi(std::string& out, const storico::PartitaChiusa& p, const ElencoRegistrazioni* registrazioni,
            const std::string& base) {
    const long inizio = secondi_di(p.data);
    // A number of 0 or less means the match's number is not known, and a negative time that its
    // date was not understood. Either way nothing could be matched, so the lookup is skipped and
    // the cell gets its dash.
    const bool cerca = registrazioni != nullptr && p.numero > 0 && inizio >= 0;
    cella_rivedi(out, cerca ? registrazioni->della_partita(p.numero, inizio) : nullptr, base);
}

void riga_partita(std::string& out, const storico::PartitaChiusa& p, const ElencoRegistrazioni* registrazioni,
                  const std::string& base) {
    out += "<tr><td>";
    out += p.numero > 0 ? std::to_string(p.numero) : "?";
    out += "</td><td>";
    data_partita(out, p.data);
    out += "</td><td class=\"nick\"><a href=\"";
    html(out, link_giocatore(base, p.vincitore));
    out += "\">";
    html(out, p.vincitore);
    out += "</a>";
    const bool tempo = p.modo == storico::ModoVittoria::Tempo;
    out += tempo ? "</td><td>tempo scaduto</td><td>" : "</td><td>tesoro</td><td>";
    // The treasure is won only with all four clues; the time-out's line tells them.
    const int indizi = tempo ? p.indizi : INDIZI_DEL_TESORO;
    // Negative means the count is not known, while 0 is a real count and is printed. A time-out
    // with -1 shows "?", one with 0 shows "0", and a treasure shows 4 whatever its record holds.
    out += indizi >= 0 ? std::to_string(indizi) : "?";
    out += "</td>";
    rivedi(out, p, registrazioni, base);
    out += "</tr>";
}

// Expects pagina between 1 and pagine. Higher numbers are older matches, so page 1 of 3 has only
// the link to less recent ones and page 3 only the link to more recent ones; a single page has
// neither.
void navigazione(std::string& out, std::size_t pagina, std::size_t pagine, const std::string& base) {
    out += "<nav class=\"pagine\">";
    if (pagina > 1)
        out += "<a href=\"" + base + "storico?pagina=" + std::to_string(pagina - 1) +
               "\" rel=\"prev\">più recenti</a> ";
    out += "<span>pagina " + std::to_string(pagina) + " di " + std::to_string(pagine) + "</span>";
    if (pagina < pagine)
        out += " <a href=\"" + base + "storico?pagina=" + std::to_string(pagina + 1) +
               "\" rel=\"next\">meno recenti</a>";
    out += "</nav>\n";
}

}  // namespace

std::size_t pagina_chiesta(const char* valore) {
    // Nine digits at most, so n stays below 1000000000 and cannot overflow even a 32-bit size_t.
    // The null test must come first, since the others read the text.
    if (valore == nullptr || *valore == '\0' || strlen(valore) > 9) return 1;
    std::size_t n = 0;
    for (const char* c = valore; *c; ++c) {
        // One wrong character discards the whole value: "12a" gives 1, not 12, while "007" gives
        // 7.
        if (*c < '0' || *c > '9') return 1;
        n = n * 10 + static_cast<std::size_t>(*c - '0');
    }
    return n == 0 ? 1 : n;
}

std::string pagina_storico(const Quadro& q, std::size_t pagina, std::string_view mondo,
                           const ElencoRegistrazioni* registrazioni) {
    const std::string base = base_di(mondo);
    std::string corpo = "<h2>Storico delle partite</h2>\n";
    if (!q.disponibile) {
        corpo += "<p class=\"avviso\" id=\"nessuno-storico\">Storico non disponibile: ";
        html(corpo, q.errore);
        corpo += "</p>\n";
        return cornice("Caccia al tesoro: lo storico", Sezione::Storico, corpo, false, mondo);
    }
    std::size_t tenute = q.partite.size();
    // Division rounded up: with 50 a page, 100 matches give 149 / 50 = 2 pages and 101 give 150 /
    // 50 = 3. An empty history still counts as one page, so that the clamp below has a valid upper
    // bound.
    std::size_t pagine = tenute == 0 ? 1 : (tenute + PARTITE_PER_PAGINA - 1) / PARTITE_PER_PAGINA;
    // Asking for page 9 of 3 gives page 3, and 0 gives page 1. The parameter itself is
    // overwritten, so the links and the rows agree on the page shown.
    pagina = std::min(std::max<std::size_t>(pagina, 1), pagine);
    corpo += "<p>" + std::to_string(q.totale) + " partite vinte da " + std::to_string(q.vittorie.size()) +
             " giocatori da quando il log è cominciato";
    // totale counts the victories since the log began, tenute only those still held in the list;
    // the sentence is added when the two differ.
    if (static_cast<long>(tenute) < q.totale) corpo += "; l'elenco mostra le ultime " + std::to_string(tenute);
    corpo +=
        ".</p>\n<div class=\"grafici\"><figure><figcaption>Vittorie per giocatore "
        "(<span class=\"tesoro\">tesoro</span>, <span class=\"tempo\">tempo scaduto</span>)</figcaption>";
    corpo += grafico_vittorie(q.vittorie, 15);
    corpo += "</figure><figure><figcaption>Partite vinte per giorno</figcaption>";
    corpo += grafico_giorni(q.per_giorno, 30);
    corpo += "</figure></div>\n";
    navigazione(corpo, pagina, pagine, base);
    // Matches are numbered as the live page numbers them: from 1 since their
    // server started.
    corpo +=
        "<div class=\"tabella\"><table class=\"storico\" id=\"storico\"><thead><tr><th>Partita</th><th>Data</th>"
        "<th>Vincitore</th><th>Come</th><th>Indizi</th><th>Rivedi</th></tr></thead><tbody>";
    // Newest first: page 1 ends at the last match kept.
    std::size_t primo_dalla_fine = (pagina - 1) * PARTITE_PER_PAGINA;
    // k counts back from the newest match. With 120 kept, page 3 skips 100 and runs k from 100 to
    // 119, that is indexes 19 down to 0. The test k < tenute ends a short last page and keeps the
    // unsigned tenute - 1 - k from wrapping around.
    for (std::size_t k = primo_dalla_fine; k < tenute && k < primo_dalla_fine + PARTITE_PER_PAGINA; ++k)
        riga_partita(corpo, q.partite[tenute - 1 - k], registrazioni, base);
    corpo += "</tbody></table></div>\n";
    navigazione(corpo, pagina, pagine, base);
    return cornice("Caccia al tesoro: lo storico", Sezione::Storico, corpo, false, mondo);
}

}  // namespace web
