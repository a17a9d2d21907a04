// The site of many worlds: the index at "/" (its page, its /stato.json, and
// one /salute for all), every world's own pages under /mondo/<name>/, and the
// static files once for all.
#pragma once

#include <string_view>

#include "mondo_web.h"
#include "sito.h"

namespace web {

class RaccoltaMetriche;

class SitoMondi : public Sito {
 public:
    // metriche: what /metrics answers for every world; null for nothing.
    explicit SitoMondi(Mondi& mondi, const RaccoltaMetriche* metriche = nullptr) : mondi_(mondi), metriche_(metriche) {}
    Risposta rispondi(std::string_view metodo, std::string_view percorso, const Argomento& argomento) override;
    long versione(std::string_view percorso) const override;

 private:
    // The world a /mondo/<name>/... path names, and the rest of the path
    // from its slash on; nullptr when the path names no world of the list.
    MondoWeb* del_percorso(std::string_view percorso, std::string_view& resto) const;
    Risposta salute() const;

    Mondi& mondi_;
    const RaccoltaMetriche* metriche_;
};

}  // namespace web
