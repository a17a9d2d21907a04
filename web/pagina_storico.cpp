#include "pagina_storico.h"

#include <cstring>

#include "cornice.h"
#include "grafici.h"
#include "testo.h"

namespace web {

namespace {

void riga_partita(std::string& out, std::size_t numero, const classifica::PartitaChiusa& p) {
    out += "<tr><td>" + std::to_string(numero) + "</td><td>";
    html(out, p.data);
    out += "</td><td>";
    html(out, p.vincitore);
    out += p.modo == classifica::ModoVittoria::Tempo ? "</td><td>tempo scaduto</td><td>" : "</td><td>tesoro</td><td>";
    out += p.indizi >= 0 ? std::to_string(p.indizi) : "?";
    out += "</td></tr>";
}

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
    if (valore == nullptr || *valore == '\0' || strlen(valore) > 9) return 1;
    std::size_t n = 0;
    for (const char* c = valore; *c; ++c) {
        if (*c < '0' || *c > '9') return 1;
        n = n * 10 + static_cast<std::size_t>(*c - '0');
    }
    return n == 0 ? 1 : n;
}

std::string pagina_storico(const Quadro& q, std::size_t pagina, std::string_view mondo) {
    const std::string base = base_di(mondo);
    std::string corpo = "<h2>Storico delle partite</h2>\n";
    if (!q.disponibile) {
        corpo += "<p class=\"avviso\" id=\"nessuno-storico\">Storico non disponibile: ";
        html(corpo, q.errore);
        corpo += "</p>\n";
        return cornice("Caccia al tesoro: lo storico", Sezione::Storico, corpo, false, mondo);
    }
    std::size_t tenute = q.partite.size();
    std::size_t pagine = tenute == 0 ? 1 : (tenute + PARTITE_PER_PAGINA - 1) / PARTITE_PER_PAGINA;
    pagina = std::min(std::max<std::size_t>(pagina, 1), pagine);
    corpo += "<p>" + std::to_string(q.totale) + " partite vinte da " + std::to_string(q.vittorie.size()) +
             " giocatori da quando il log è cominciato";
    if (static_cast<long>(tenute) < q.totale) corpo += "; l'elenco mostra le ultime " + std::to_string(tenute);
    corpo +=
        ".</p>\n<div class=\"grafici\"><figure><figcaption>Vittorie per giocatore "
        "(<span class=\"tesoro\">tesoro</span>, <span class=\"tempo\">tempo scaduto</span>)</figcaption>";
    corpo += grafico_vittorie(q.vittorie, 15);
    corpo += "</figure><figure><figcaption>Partite vinte per giorno</figcaption>";
    corpo += grafico_giorni(q.per_giorno, 30);
    corpo += "</figure></div>\n";
    navigazione(corpo, pagina, pagine, base);
    corpo +=
        "<table class=\"storico\" id=\"storico\"><thead><tr><th>#</th><th>Data</th><th>Vincitore</th>"
        "<th>Come</th><th>Indizi</th></tr></thead><tbody>";
    // Newest first: page 1 ends at the last match kept.
    std::size_t primo_dalla_fine = (pagina - 1) * PARTITE_PER_PAGINA;
    long numero_ultimo = q.totale;
    for (std::size_t k = primo_dalla_fine; k < tenute && k < primo_dalla_fine + PARTITE_PER_PAGINA; ++k)
        riga_partita(corpo, static_cast<std::size_t>(numero_ultimo - static_cast<long>(k)), q.partite[tenute - 1 - k]);
    corpo += "</tbody></table>\n";
    navigazione(corpo, pagina, pagine, base);
    return cornice("Caccia al tesoro: lo storico", Sezione::Storico, corpo, false, mondo);
}

}  // namespace web
