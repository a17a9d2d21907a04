// tesoro-web's /metrics: the figures of every world it watches, in the text
// format Prometheus scrapes, each series labelled with the world's name
// (mondo="..."). Whether each world's feed answers comes from its Vetrina;
// the server's own figures, when the world opens its metrics port, from one
// thread per world that fetches them every couple of seconds, so a scrape
// never waits on a world and a world that is down costs only its own series.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channel.h"
#include "filo_fermabile.h"
#include "rotte.h"
#include "vista.h"

namespace web {

// Where a world's metrics port is: an absolute port, or the world's game
// port plus an offset.
struct PortaMetriche {
    bool presente = false;
    bool relativa = false;
    int valore = 0;
    int per(int porta_gioco) const { return relativa ? porta_gioco + valore : valore; }
};

// Parses "9464" or "+1000"; false when it is neither (or gives no port).
bool leggi_porta_metriche(const std::string& testo, PortaMetriche& p);

// One world's metrics port, fetched again and again by a thread of its own.
class SondaMetriche {
 public:
    SondaMetriche(protocol::Destinazione dove, std::chrono::milliseconds intervallo);
    SondaMetriche(const SondaMetriche&) = delete;
    SondaMetriche& operator=(const SondaMetriche&) = delete;

    void avvia();
    // The last text fetched, and whether the last fetch succeeded.
    std::string ultimo(bool& riuscito) const;

 private:
    void ciclo();
    bool fermato(std::chrono::milliseconds attesa) const;

    protocol::Destinazione dove_;
    std::chrono::milliseconds intervallo_;
    mutable std::mutex m_;
    std::string testo_;      // guarded by m_
    bool riuscito_ = false;  // guarded by m_
    // Last: its thread is stopped and joined before the members it uses go.
    FiloFermabile filo_;
};

// A world as /metrics sees it.
struct MondoOsservato {
    std::string nome;
    const Vetrina* vetrina = nullptr;
    std::unique_ptr<SondaMetriche> sonda;  // null when the world's metrics are not fetched
};

class RaccoltaMetriche {
 public:
    void aggiungi(MondoOsservato mondo);  // before the HTTP side starts
    void avvia();                         // starts every world's thread
    std::string testo() const;            // the whole answer of /metrics

 private:
    std::vector<MondoOsservato> mondi_;
};

// The answer of /metrics from what is known of each world: its name, whether
// its feed answers, whether its metrics answered and their text. Exposed for
// the tests.
struct FiguraMondo {
    std::string nome;
    bool feed_su = false;
    bool con_metriche = false;
    bool metriche_su = false;
    std::string testo;
};
std::string componi_metriche(const std::vector<FiguraMondo>& mondi);

// The answer of /metrics.
Risposta risposta_metriche(const RaccoltaMetriche& metriche);

}  // namespace web
