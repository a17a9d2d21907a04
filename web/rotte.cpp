#include "rotte.h"

#include "metriche.h"
#include "pagina_partita.h"
#include "pagina_storico.h"
#include "risorse.h"
#include "testi.h"

namespace web {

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


Risposta statica(std::string_view tipo, std::string_view corpo) {
    Risposta r;
    r.tipo = tipo;
    r.corpo = corpo;
    r.conservabile = true;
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
    if (metodo != "GET" && metodo != "HEAD") {
        Risposta r = risposta_testo(405, "metodo non ammesso: solo GET e HEAD\n");
        r.con_allow = true;
        return r;
    }
    if (percorso == "/static/pagina.js") return statica("text/javascript; charset=utf-8", risorse::PAGINA_JS);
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
    if (percorso == "/metrics" && fonti.metriche != nullptr) return risposta_metriche(*fonti.metriche);
    if (percorso == "/storico") {
        Risposta r;
        r.corpo = pagina_storico(*fonti.storico.quadro(), pagina_chiesta(argomento("pagina")), fonti.mondo);
        return r;
    }
    return rispondi_comune(metodo, percorso);
}

}  // namespace web
