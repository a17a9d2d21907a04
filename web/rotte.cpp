/*
 * Maps a method and a path to a complete Risposta, without sending anything. rispondi tries the
 * paths of one world first and hands what it does not recognise to rispondi_comune, which knows
 * only the static files, the 405 and the 404. Recordings take a branch of their own, where an
 * answer may carry an open file instead of a body in memory. Pages are built from shared
 * snapshots, which have to stay held while a page is being written from them.
 */
#include "rotte.h"

#include <unistd.h>

#include <limits>

#include "metriche.h"
#include "pagina_giocatore.h"
#include "pagina_partita.h"
#include "pagina_rivedi.h"
#include "pagina_storico.h"
#include "risorse.h"
#include "testi.h"

namespace web {

// The policy allows scripts and styles only from our own origin and none inline, so pages must
// load theirs from /static/. The size 6 is repeated in the header's declaration: a new entry needs
// both changed.
const Intestazione INTESTAZIONI_SICUREZZA[6] = {
    {"Content-Security-Policy",
     "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
     "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Cross-Origin-Opener-Policy", "same-origin"},
    {"Cross-Origin-Resource-Policy", "same-origin"},
};

namespace {


// Copies the built-in text into the answer, which therefore owns its body like any other.
Risposta statica(std::string_view tipo, std::string_view corpo) {
    Risposta r;
    r.tipo = tipo;
    r.corpo = corpo;
    r.conservabile = true;
    return r;
}

// The id a path names after prefisso and before fine ("" when it is not so).
std::string_view id_nel_percorso(std::string_view percorso, std::string_view prefisso, std::string_view fine) {
    // The size test comes first, so that the suffix position cannot underflow and prefix and
    // suffix cannot overlap. It also refuses an empty id: "/rivedi/.json" has 13 characters,
    // exactly 8 + 5, and gives "", while "/rivedi/a.json" gives "a". The result is a view into
    // percorso.
    if (percorso.size() <= prefisso.size() + fine.size() || percorso.substr(0, prefisso.size()) != prefisso ||
        percorso.substr(percorso.size() - fine.size()) != fine)
        return {};
    return percorso.substr(prefisso.size(), percorso.size() - prefisso.size() - fine.size());
}

// The whole of a file opened for reading, up to the size it had when opened.
bool leggi_tutto(const FileAperto& f, std::string& testo) {
    testo.resize(static_cast<std::size_t>(f.byte()));
    std::size_t letti = 0;
    while (letti < testo.size()) {
        // pread may return fewer bytes than asked, hence the loop, with the offset moved on by
        // hand.
        const ssize_t n = pread(f.fd(), testo.data() + letti, testo.size() - letti, static_cast<off_t>(letti));
        if (n < 0) return false;
        if (n == 0) break;
        letti += static_cast<std::size_t>(n);
    }
    // Cuts off the part never filled when the file has shrunk: opened at 1000 bytes and now 600
    // long, it gives 600, then 0, and the text ends at 600.
    testo.resize(letti);
    return true;
}

Risposta json(std::string corpo) {
    Risposta r;
    r.tipo = "application/json";
    r.corpo = std::move(corpo);
    return r;
}

// The replay page, its JSON and the download of a recording; a 404 for
// anything the directory did not list.
Risposta rispondi_registrazione(std::string_view percorso, const Fonti& fonti) {
    const auto nessuna = [] { return risposta_testo(404, "registrazione non trovata\n"); };
    if (fonti.partite == nullptr) return nessuna();
    if (std::string_view id = id_nel_percorso(percorso, "/partite/", ".partita"); !id.empty()) {
        // A download has no size limit, since its content is not loaded into memory here.
        FileAperto f = fonti.partite->apri(id, std::numeric_limits<long long>::max());
        if (!f.aperto()) return nessuna();
        Risposta r;
        r.tipo = "text/plain; charset=utf-8";
        r.allegato = std::string(id) + ".partita";
        // Shared ownership keeps the file alive after this function returns, for as long as a copy
        // of the answer exists.
        r.file = std::make_shared<FileAperto>(std::move(f));
        return r;
    }
    // Must come before the page below, whose empty suffix would take "x.json" as an id.
    if (std::string_view id = id_nel_percorso(percorso, "/rivedi/", ".json"); !id.empty()) {
        // Held in a local because v points into this list.
        const auto elenco = fonti.partite->elenco();
        const VoceRegistrazione* v = elenco->di(id);
        if (v == nullptr) return nessuna();
        // Checked on the listed size first, so that a recording too large gets an explanation, as
        // JSON with code 200, and not a bare 404.
        if (v->byte > MASSIMO_DA_RIVEDERE)
            return json("{\"errore\":\"registrazione troppo grande da rivedere qui: si può scaricarla\"}");
        FileAperto f = fonti.partite->apri(id, MASSIMO_DA_RIVEDERE);
        std::string testo;
        if (!f.aperto()) return nessuna();  // gone (or grown past the bound) since the directory was read
        if (!leggi_tutto(f, testo)) return json("{\"errore\":\"registrazione illeggibile\"}");
        return json(json_registrazione(testo));
    }
    const std::string_view id = id_nel_percorso(percorso, "/rivedi/", "");
    const auto elenco = fonti.partite->elenco();
    const VoceRegistrazione* v = elenco->di(id);
    if (v == nullptr) return nessuna();
    Risposta r;
    r.corpo = pagina_rivedi(*v, fonti.mondo);
    return r;
}

}  // namespace

Risposta risposta_testo(int codice, std::string corpo) {
    Risposta r;
    r.codice = codice;
    r.tipo = "text/plain; charset=utf-8";
    r.corpo = std::move(corpo);
    return r;
}

Risposta rispondi_comune(std::string_view metodo, std::string_view percorso) {
    // The method is judged before the path, so a POST to an unknown path gets 405, not 404. HEAD
    // gets the same Risposta as GET, body included.
    if (metodo != "GET" && metodo != "HEAD") {
        Risposta r = risposta_testo(405, "metodo non ammesso: solo GET e HEAD\n");
        r.con_allow = true;
        return r;
    }
    if (percorso == "/static/pagina.js") return statica("text/javascript; charset=utf-8", risorse::PAGINA_JS);
    if (percorso == "/static/rivedi.js") return statica("text/javascript; charset=utf-8", risorse::RIVEDI_JS);
    if (percorso == "/static/pagina.css") return statica("text/css; charset=utf-8", risorse::PAGINA_CSS);
    if (percorso == "/static/icona.svg") return statica("image/svg+xml", risorse::ICONA_SVG);
    return risposta_testo(404, "pagina non trovata\n");
}

Risposta rispondi(std::string_view metodo, std::string_view percorso,
                  const std::function<const char*(const char*)>& argomento, Fonti fonti) {
    if (metodo != "GET" && metodo != "HEAD") return rispondi_comune(metodo, percorso);
    if (percorso == "/") {
        Risposta r;
        r.corpo = pagina_partita(*fonti.vetrina.attuale(), fonti.mondo);
        return r;
    }
    if (percorso == "/stato.json") {
        Risposta r;
        r.tipo = "application/json";
        r.corpo = fonti.vetrina.attuale()->json;
        return r;
    }
    if (percorso == "/salute") {
        if (fonti.vetrina.attuale()->raggiungibile) return risposta_testo(200, "ok\n");
        return risposta_testo(503, std::string(NON_RAGGIUNGIBILE) + "\n");
    }
    // With no metrics the path falls through to the common 404.
    if (percorso == "/metrics" && fonti.metriche != nullptr) return risposta_metriche(*fonti.metriche);
    if (percorso == "/storico") {
        Risposta r;
        // Keeps the list alive while the page reads it through the plain pointer; that pointer is
        // null when the world has no recordings.
        std::shared_ptr<const ElencoRegistrazioni> registrazioni;
        if (fonti.partite != nullptr) registrazioni = fonti.partite->elenco();
        r.corpo = pagina_storico(*fonti.storico.quadro(), pagina_chiesta(argomento("pagina")), fonti.mondo,
                                 registrazioni.get());
        return r;
    }
    // 11 is the length of "/giocatore/", so "/giocatore/bot-1" asks for "bot-1". substr clamps its
    // count, so shorter paths simply fail to match.
    if (percorso.substr(0, 11) == "/giocatore/") {
        std::shared_ptr<const ElencoRegistrazioni> registrazioni;
        if (fonti.partite != nullptr) registrazioni = fonti.partite->elenco();
        auto pagina = pagina_giocatore(*fonti.storico.quadro(), percorso.substr(11), registrazioni.get(), fonti.mondo);
        if (!pagina) return risposta_testo(404, "giocatore sconosciuto\n");
        Risposta r;
        r.corpo = std::move(*pagina);
        return r;
    }
    if (percorso.substr(0, 8) == "/rivedi/" || percorso.substr(0, 9) == "/partite/")
        return rispondi_registrazione(percorso, fonti);
    return rispondi_comune(metodo, percorso);
}

}  // namespace web
