// What each request gets: the method and path rules (GET and HEAD only, every
// other path 404), the pages, the JSON, the health check and our own static
// files. No socket here: the HTTP glue (http.cpp) sends what this returns,
// with the security headers every answer carries.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "partite_web.h"
#include "storico_web.h"
#include "vista.h"

namespace web {

class RaccoltaMetriche;

struct Risposta {
    int codice = 200;
    std::string tipo = "text/html; charset=utf-8";
    std::string corpo;
    bool conservabile = false;  // a static file: the browser may keep it a while
    bool con_allow = false;     // a 405: says which methods are allowed
    std::string luogo;          // a redirect: the Location it sends the browser to
    // A file sent from disk as the body instead of corpo, and the name a
    // browser saves it under (a download: Content-Disposition attachment).
    std::shared_ptr<FileAperto> file;
    std::string allegato;
};

// The pieces a request may read.
struct Fonti {
    const Vetrina& vetrina;
    StoricoWeb& storico;
    std::string_view mondo = {};  // the world's name when the site has many, whose pages are then under /mondo/<name>/
    const RaccoltaMetriche* metriche = nullptr;  // what /metrics answers; null: it is not served here
    PartiteWeb* partite = nullptr;               // the world's recordings; null: none
};

// argomento(name) gives the value of a query argument, or nullptr.
Risposta rispondi(std::string_view metodo, std::string_view percorso,
                  const std::function<const char*(const char*)>& argomento, Fonti fonti);

// A plain-text answer.
Risposta risposta_testo(int codice, std::string corpo);

// What does not depend on a world: the 405 of every method but GET and
// HEAD, our own static files, and the 404 of every other path.
Risposta rispondi_comune(std::string_view metodo, std::string_view percorso);

// The headers every answer carries, name and value.
struct Intestazione {
    const char* nome;
    const char* valore;
};
extern const Intestazione INTESTAZIONI_SICUREZZA[6];

}  // namespace web
