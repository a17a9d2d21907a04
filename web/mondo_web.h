// One world of a site that shows many: its entry of the world list, its view,
// its history and the one feed connection that keeps the view current. Each
// world owns its own, so that a world that is down, slow or restarting
// touches nothing of the others.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mondi.h"
#include "osservatore.h"
#include "partite_web.h"
#include "rotte.h"
#include "storico_web.h"
#include "vista.h"

namespace web {

class MondoWeb {
 public:
    // log: the world's log.txt for its history, or empty for none;
    // partite: the directory of its recordings, or empty for none.
    MondoWeb(protocol::Mondo mondo, const std::string& log, const std::string& partite = {}, AttesePerdita attese = {});
    MondoWeb(const MondoWeb&) = delete;
    MondoWeb& operator=(const MondoWeb&) = delete;

    void avvia() { osservatore_.avvia(); }
    const protocol::Mondo& mondo() const { return mondo_; }
    const Vetrina& vetrina() const { return vetrina_; }
    Fonti fonti() { return Fonti{vetrina_, storico_, mondo_.nome, nullptr, &partite_}; }

 private:
    protocol::Mondo mondo_;
    Vetrina vetrina_;
    StoricoWeb storico_;
    PartiteWeb partite_;
    Osservatore osservatore_;  // last: its thread stops before the rest goes
};

using Mondi = std::vector<std::unique_ptr<MondoWeb>>;

// The path of a world's history (or recordings) from a pattern: %n stands for its name, %p
// for its port, %% for a percent sign. A pattern with neither %n nor %p
// would give every world the same log: false.
bool log_del_mondo(const std::string& modello, const protocol::Mondo& mondo, std::string& percorso);

}  // namespace web
