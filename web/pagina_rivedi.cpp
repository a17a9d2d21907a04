/*
 * Makes the two halves of a replay. pagina_rivedi writes a shell with controls and an empty grid
 * from the listing entry alone, without opening the recording, and names in data-dati the address
 * its script fetches; json_registrazione turns a recording's text into the data to play. A
 * recording that cannot be parsed therefore shows up in the JSON and not while the page is built.
 * cella_rivedi writes the links that lead here from the tables of matches.
 */
#include "pagina_rivedi.h"

#include <ctime>

#include "campi.h"
#include "cornice.h"
#include "registrazione.h"
#include "testi.h"
#include "testo.h"

namespace web {

namespace {

constexpr std::string_view SCRIPT = "/static/rivedi.js";

// When the map was made, as the history writes a date (the local time of
// this host) and as a machine reads it.
void data_locale(std::string& out, long inizio) {
    const std::time_t t = static_cast<std::time_t>(inizio);
    std::tm ora{};
    // localtime_r fills the caller's own tm, so requests on several threads do not share a buffer.
    // It fails for a time whose year does not fit; returning here leaves no tag half written.
    if (localtime_r(&t, &ora) == nullptr) return;
    char testo[32], iso[32];
    std::strftime(testo, sizeof testo, "%d/%m/%Y %H:%M", &ora);
    std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%S", &ora);
    out += "<time datetime=\"";
    out += iso;
    out += "\">";
    out += testo;
    out += "</time>";
}

void griglia_vuota(std::string& out) {
    out += "<table class=\"griglia\" id=\"griglia-rivista\" aria-label=\"Mappa\"><tbody>";
    // Unlike the live grid it has no row or column headings, so a cell's place in the table is
    // directly its row and column, counted from 0.
    for (int r = 0; r < protocol::RIGHE; ++r) {
        out += "<tr>";
        for (int c = 0; c < protocol::COLONNE; ++c) out += "<td></td>";
        out += "</tr>";
    }
    out += "</tbody></table>\n";
}

// An event is an array without keys, to keep long recordings small, so the order of the fields is
// part of the format: time, act, row, column, clues, nickname. Adding or moving one means changing
// the script too. The act's name is put between quotes as it is, while json() adds the quotes and
// escapes of the nickname.
void evento(std::string& out, const protocol::EventoRegistrato& e) {
    out += '[';
    out += std::to_string(e.ms);
    out += ",\"";
    out += protocol::nome_atto(e.atto);
    out += "\",";
    out += std::to_string(e.riga) + "," + std::to_string(e.colonna) + "," + std::to_string(e.indizi) + ",";
    json(out, e.nick);
    out += ']';
}

}  // namespace

void cella_rivedi(std::string& out, const VoceRegistrazione* v, std::string_view base) {
    if (v == nullptr) {
        out += "<td class=\"rivedi\">-</td>";
        return;
    }
    // With base "/" and the id 20270103-011502-000003 the links are /rivedi/20270103-011502-000003
    // and /partite/20270103-011502-000003.partita.
    out += "<td class=\"rivedi\"><a href=\"";
    out += base;
    out += "rivedi/" + v->id + "\">rivedi</a> <a href=\"";
    out += base;
    out += "partite/" + v->id + ".partita\" download>scarica</a></td>";
}

std::string pagina_rivedi(const VoceRegistrazione& v, std::string_view mondo) {
    const std::string base = base_di(mondo);
    std::string corpo = "<h2>Partita " + std::to_string(v.partita) + " del ";
    data_locale(corpo, v.inizio);
    corpo += "</h2>\n<section id=\"rivedi\" data-impossibile=\"Impossibile rivedere la partita\" data-dati=\"";
    html(corpo, base + "rivedi/" + v.id + ".json");
    corpo += "\">\n<p id=\"messaggio\" class=\"avviso\"";
    // The limit itself is still played: 16777216 bytes keep the notice hidden, one more shows it.
    // The download link at the bottom is written in both cases.
    if (v.byte <= MASSIMO_DA_RIVEDERE) corpo += " hidden";
    corpo += ">";
    if (v.byte > MASSIMO_DA_RIVEDERE) corpo += "Registrazione troppo grande da rivedere qui: si può scaricarla.";
    // The fog list starts with the whole map as its one choice, because the players are known only
    // from the recording, which is not read here.
    corpo +=
        "</p>\n<p class=\"comandi\">"
        "<button type=\"button\" id=\"gioca\">Pausa</button> "
        "<button type=\"button\" id=\"piano\">Più lento</button> "
        "<button type=\"button\" id=\"veloce\">Più veloce</button> "
        "<button type=\"button\" id=\"passo\">Passo</button> "
        "<button type=\"button\" id=\"inizio\">Dall'inizio</button> "
        "<label>Nebbia <select id=\"nebbia\"><option value=\"\">nessuna: la mappa intera</option></select></label>"
        "</p>\n<p id=\"stato-rivisto\" class=\"stato\">In caricamento</p>\n<div class=\"partita\">\n";
    griglia_vuota(corpo);
    corpo +=
        "<div class=\"pannelli\"><h2>Giocatori</h2><ul id=\"giocatori-rivisti\"></ul>"
        "<h2>Esito</h2><p id=\"esito-rivisto\"></p></div>\n</div>\n<p><a id=\"scarica\" download href=\"";
    html(corpo, base + "partite/" + v.id + ".partita");
    corpo += "\">Scarica la registrazione</a> (" + std::to_string(v.byte) +
             " byte, formato tesoro-partita 1)</p>\n<p class=\"tasti\">Tasti: spazio pausa, + e - velocità, "
             "n passo, 0 dall'inizio, f nebbia.</p>\n</section>\n";
    return cornice("Caccia al tesoro: rivedi la partita " + std::to_string(v.partita), Sezione::Storico, corpo, true,
                   mondo, SCRIPT);
}

std::string json_registrazione(std::string_view testo) {
    std::string errore;
    const auto p = protocol::leggi_registrazione(testo, errore);
    std::string out;
    // A refusal is still a valid JSON object, with the reason as its one key, so the script can
    // tell it from a match by looking for errore.
    if (!p) {
        out = "{\"errore\":";
        json(out, errore);
        out += "}";
        return out;
    }
    // A first guess from the size of the input, to spare reallocations; the string still grows if
    // the JSON turns out longer.
    out.reserve(testo.size() + 256);
    out = "{\"partita\":" + std::to_string(p->partita) + ",\"inizio\":" + std::to_string(p->inizio) + ",\"mappa\":[";
    for (std::size_t r = 0; r < p->mappa.size(); ++r) {
        if (r > 0) out += ',';
        json(out, p->mappa[r]);
    }
    out += "],\"eventi\":[";
    for (std::size_t k = 0; k < p->eventi.size(); ++k) {
        // The comma goes before every element but the first, so a recording without events gives
        // [] and there is no trailing comma, which JSON forbids.
        if (k > 0) out += ',';
        evento(out, p->eventi[k]);
    }
    out += "],\"esito\":";
    // The key is written even without an outcome, with null as its value. testo_esito_rivisto
    // below likewise gets nullptr and chooses the words for that case.
    if (p->esito) {
        out += "{\"modo\":\"";
        out += protocol::campi::nome_modo(p->esito->modo);
        out += "\",\"indizi\":" + std::to_string(p->esito->indizi) + ",\"vincitore\":";
        json(out, p->esito->vincitore);
        out += '}';
    } else {
        out += "null";
    }
    out += ",\"testo_esito\":";
    json(out, testo_esito_rivisto(p->esito ? &*p->esito : nullptr));
    out += ",\"testi\":";
    testi_rivedi(out);
    out += ",\"persi\":" + std::to_string(p->persi) + ",\"intera\":" + (p->intera ? "true" : "false") + "}";
    return out;
}

}  // namespace web
