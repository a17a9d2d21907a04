// What the HTTP glue serves: the pages of one world (tesoro-web host port),
// or the index of many worlds with a path of its own for each (--mondi). The
// glue asks the site for every answer, and keeps one built answer per
// version of the JSON that visitors poll, so that a poll costs no encoding.
#pragma once

#include <functional>
#include <string_view>

#include "rotte.h"

namespace web {

// argomento(name) gives the value of a query argument, or nullptr.
using Argomento = std::function<const char*(const char*)>;

class Sito {
 public:
    virtual ~Sito() = default;
    virtual Risposta rispondi(std::string_view metodo, std::string_view percorso, const Argomento& argomento) = 0;
    // For a path whose answer is a JSON that changes only with the state:
    // the version of that state (it grows at every change); -1 for every
    // other path, whose answer is built at each request.
    virtual long versione(std::string_view percorso) const = 0;
};

// The site of one world: its pages at the root.
class SitoMondo : public Sito {
 public:
    explicit SitoMondo(Fonti fonti) : fonti_(fonti) {}
    Risposta rispondi(std::string_view metodo, std::string_view percorso, const Argomento& argomento) override {
        return web::rispondi(metodo, percorso, argomento, fonti_);
    }
    long versione(std::string_view percorso) const override {
        return percorso == "/stato.json" ? fonti_.vetrina.attuale()->versione : -1;
    }

 private:
    Fonti fonti_;
};

}  // namespace web
