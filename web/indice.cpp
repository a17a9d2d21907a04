/*
 * Builds the index of worlds in two forms, an HTML table and a JSON object, from the same list of
 * entries. Each entry becomes one row or one JSON item, and both take state, player count and
 * winner from the same helpers, so the texts agree for the same views. Nothing is kept between
 * calls, and every entry must hold a non-null vista.
 */
#include "indice.h"

#include "cornice.h"
#include "testi.h"
#include "testo.h"

namespace web {

namespace {

// The winner of the last match that had one, or nullptr.
const protocol::EsitoFeed* ultimo_vincitore(const Vista& v) {
    // The scan stops at the first result with a winner, so it relies on esiti holding the newest
    // first. The pointer leads into v and is good only as long as v is.
    for (const auto& e : v.esiti)
        if (e.modo != protocol::Modo::Nessuno) return &e;
    return nullptr;
}

// A world's state on its line: the match's, or that it is down.
std::string testo_stato_mondo(const Vista& v) {
    return v.raggiungibile ? testo_stato(v.mai_visto, v.raggiungibile, v.partita) : NON_RAGGIUNGIBILE;
}

// How many play in a world, "-" while it is down.
std::string testo_giocatori_mondo(const Vista& v) {
    return v.raggiungibile ? std::to_string(v.partita.giocatori.size()) : "-";
}

void riga(std::string& out, const VoceIndice& voce) {
    const Vista& v = *voce.vista;
    const std::string base = base_di(voce.nome);
    out += v.raggiungibile ? "<tr data-mondo=\"" : "<tr class=\"giu\" data-mondo=\"";
    html(out, voce.nome);
    out += "\"><td><a href=\"";
    html(out, base);
    out += "\">";
    html(out, voce.nome);
    out += "</a></td><td class=\"stato\">";
    html(out, testo_stato_mondo(v));
    out += "</td><td class=\"quanti\">";
    out += testo_giocatori_mondo(v);
    out += "</td><td class=\"vincitore\">";
    const protocol::EsitoFeed* e = ultimo_vincitore(v);
    // With no winner yet the cell stays empty, where the JSON writes null.
    if (e != nullptr) html(out, e->vincitore);
    out += "</td><td><a href=\"";
    html(out, base + "storico");
    out += "\">storico</a></td></tr>";
}

void mondo_json(std::string& out, const VoceIndice& voce) {
    const Vista& v = *voce.vista;
    out += "{\"nome\":";
    json(out, voce.nome);
    out += v.raggiungibile ? ",\"raggiungibile\":true" : ",\"raggiungibile\":false";
    out += v.mai_visto ? ",\"mai_visto\":true" : ",\"mai_visto\":false";
    // These figures come from the view even while the world is down, unlike the texts below: with
    // 3 players in partita and raggiungibile false, giocatori is 3 but testo_giocatori is "-".
    out += ",\"partita\":" + std::to_string(v.partita.partita);
    out += ",\"secondi\":" + std::to_string(v.partita.secondi);
    out += ",\"durata\":" + std::to_string(protocol::DURATA_PARTITA);
    out += ",\"stato\":\"";
    out += nome_stato(v.partita.stato);
    out += "\",\"giocatori\":" + std::to_string(v.partita.giocatori.size());
    // The texts of the world's line, as the index writes them.
    out += ",\"testo_stato\":";
    json(out, testo_stato_mondo(v));
    out += ",\"testo_giocatori\":";
    json(out, testo_giocatori_mondo(v));
    out += ",\"vincitore\":";
    const protocol::EsitoFeed* e = ultimo_vincitore(v);
    if (e != nullptr) json(out, e->vincitore);
    else out += "null";
    out += '}';
}

}  // namespace

std::string pagina_indice(const std::vector<VoceIndice>& voci) {
    std::string corpo =
        "<p id=\"avviso\" class=\"avviso\" hidden>pagina non aggiornata: tesoro-web non risponde</p>\n<h2>Mondi</h2>\n";
    corpo +=
        "<table class=\"mondi\" id=\"mondi\"><thead><tr><th>Mondo</th><th>Partita</th><th>Giocatori</th>"
        "<th>Ultimo vincitore</th><th></th></tr></thead><tbody>";
    for (const auto& voce : voci) riga(corpo, voce);
    corpo += "</tbody></table>\n";
    return cornice("Caccia al tesoro: i mondi", Sezione::Mondi, corpo, true);
}

long versione_indice(const std::vector<VoceIndice>& voci) {
    // With versions 4 and 7 the sum is 11; when the first world moves to 5 it becomes 12. An empty
    // list gives 0.
    long somma = 0;
    for (const auto& voce : voci) somma += voce.vista->versione;
    return somma;
}

std::string json_indice(const std::vector<VoceIndice>& voci) {
    // Version and items come from the same voci, so the number belongs to the very views written
    // after it.
    std::string out = "{\"versione\":" + std::to_string(versione_indice(voci)) + ",\"mondi\":[";
    for (std::size_t i = 0; i < voci.size(); ++i) {
        if (i) out += ',';
        mondo_json(out, voci[i]);
    }
    out += "]}\n";
    return out;
}

}  // namespace web
