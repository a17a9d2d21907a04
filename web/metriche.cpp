/*
 * Collects the metrics of several worlds and joins them into one Prometheus text answer. Each
 * probe's thread fetches its world's text in a loop and leaves text and outcome under a mutex;
 * building an answer only copies these, with no fetch of its own. The copies then have their
 * families merged by name and each sample marked with its world. Worlds have to be added before
 * the threads are started, since starting covers just the probes already in the list.
 */
#include "metriche.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>

#include "esposizione.h"

namespace web {

namespace {

using protocol::Orologio;

// A world's answer is read within this and up to this size, whatever it sends.
constexpr auto SCADENZA_RICHIESTA = std::chrono::seconds(2);
constexpr std::size_t MAX_RISPOSTA = 256 * 1024;

struct Descrittore {
    int fd;
    ~Descrittore() {
        if (fd >= 0) close(fd);
    }
};

// The body of an HTTP answer with status 200, or false.
bool corpo_di(const std::string& risposta, std::string& corpo) {
    if (!risposta.starts_with("HTTP/1.0 200") && !risposta.starts_with("HTTP/1.1 200")) return false;
    std::size_t fine = risposta.find("\r\n\r\n");
    if (fine == std::string::npos) return false;
    corpo = risposta.substr(fine + 4);
    return true;
}

// One GET /metrics to the world, read until the world closes.
bool scarica(const protocol::Destinazione& dove, int fermo, std::string& corpo) {
    Descrittore d{protocol::connetti(dove)};
    if (d.fd < 0) return false;
    // HTTP/1.0 rules out a chunked reply, so the bytes after the blank line are the body as it
    // stands, and the world's closing of the connection marks its end.
    const std::string richiesta = "GET /metrics HTTP/1.0\r\nHost: " + dove.host + "\r\n\r\n";
    if (!protocol::invia_tutto(d.fd, richiesta.data(), richiesta.size())) return false;
    // Set once, before the loop, so a world that sends a few bytes at a time can't stretch the
    // reading. Connecting and sending come earlier and aren't counted.
    const auto scadenza = Orologio::now() + SCADENZA_RICHIESTA;
    std::string risposta;
    char buf[8192];
    for (;;) {
        std::size_t letti = 0;
        protocol::Esito e = protocol::leggi_qualcosa(d.fd, buf, sizeof buf, letti, scadenza, fermo);
        if (e == protocol::Esito::Chiusa) break;
        if (e != protocol::Esito::Fatto) return false;
        risposta.append(buf, letti);
        if (risposta.size() > MAX_RISPOSTA) return false;
    }
    return corpo_di(risposta, corpo);
}

// filtro picks the worlds that get a line: with con_metriche, a world without a probe has none,
// rather than a 0 that would read as a failed fetch. nullptr takes them all.
void stato(std::string& out, const char* nome, const char* aiuto, const std::vector<FiguraMondo>& mondi,
           bool FiguraMondo::*campo, bool FiguraMondo::*filtro) {
    protocol::scrivi_famiglia(out, nome, aiuto, protocol::TipoMetrica::Misura);
    for (const FiguraMondo& m : mondi)
        if (filtro == nullptr || m.*filtro)
            protocol::scrivi_campione(out, nome, "mondo=\"" + protocol::valore_etichetta(m.nome) + "\"",
                                      m.*campo ? 1 : 0);
}

// Every world's families merged by name, in the order they first appear.
std::vector<protocol::Famiglia> unisci(const std::vector<FiguraMondo>& mondi) {
    std::vector<protocol::Famiglia> tutte;
    for (const FiguraMondo& m : mondi) {
        // After a failed fetch testo still holds the last good text; this check keeps those old
        // figures out.
        if (!m.metriche_su) continue;
        const std::string etichetta = "mondo=\"" + protocol::valore_etichetta(m.nome) + "\"";
        for (protocol::Famiglia& f : protocol::leggi_esposizione(m.testo, "mondo")) {
            // Our own series, and a family of the same name with another type, are not taken.
            if (f.nome == "tesoro_su" || f.nome == "tesoro_metriche_su") continue;
            // Points into tutte, which a push_back may reallocate, so it is looked up afresh for
            // each family.
            protocol::Famiglia* dove = nullptr;
            for (protocol::Famiglia& t : tutte)
                if (t.nome == f.nome) dove = &t;
            if (dove == nullptr) {
                if (tutte.size() >= protocol::MAX_FAMIGLIE) continue;
                tutte.push_back(protocol::Famiglia{f.nome, f.aiuto, f.tipo, {}});
                dove = &tutte.back();
            }
            // The first world to bring a name fixes its type, as a family has one TYPE line: if it
            // says counter and a later world gauge, the later samples are left out.
            if (dove->tipo != f.tipo) continue;
            for (protocol::Campione& c : f.campioni) {
                c.etichette = c.etichette.empty() ? etichetta : etichetta + "," + c.etichette;
                dove->campioni.push_back(std::move(c));
            }
        }
    }
    return tutte;
}

}  // namespace

bool leggi_porta_metriche(const std::string& testo, PortaMetriche& p) {
    p = PortaMetriche{};
    // Six characters fit the longest valid form, "+65535".
    if (testo.empty() || testo.size() > 6) return false;
    const bool relativa = testo[0] == '+';
    const char* inizio = testo.data() + (relativa ? 1 : 0);
    const char* fine = testo.data() + testo.size();
    int v = 0;
    auto [dove, errore] = std::from_chars(inizio, fine, v);
    // from_chars takes no leading plus, hence the skip above, but does take a minus, which the
    // lower bound turns away. "+0" is valid and means the game port itself, while "0" is refused.
    if (errore != std::errc{} || dove != fine || inizio == fine || v < (relativa ? 0 : 1) || v > 65535) return false;
    p.presente = true;
    p.relativa = relativa;
    p.valore = v;
    return true;
}

SondaMetriche::SondaMetriche(protocol::Destinazione dove, std::chrono::milliseconds intervallo)
    : dove_(std::move(dove)), intervallo_(intervallo) {}

void SondaMetriche::avvia() {
    filo_.avvia([this] { ciclo(); });
}

std::string SondaMetriche::ultimo(bool& riuscito) const {
    std::lock_guard<std::mutex> l(m_);
    riuscito = riuscito_;
    return testo_;
}

bool SondaMetriche::fermato(std::chrono::milliseconds attesa) const {
    pollfd p{filo_.segnale(), POLLIN, 0};
    // The pause between fetches and the stop check are one call: a readable descriptor ends it at
    // once, while a timeout gives 0 and so another round.
    return poll(&p, 1, static_cast<int>(attesa.count())) > 0;
}

void SondaMetriche::ciclo() {
    do {
        std::string corpo;
        const bool ok = scarica(dove_, filo_.segnale(), corpo);
        // Locked only after the fetch and released before the pause, so a slow world never holds
        // up a reader in ultimo.
        std::lock_guard<std::mutex> l(m_);
        riuscito_ = ok;
        if (ok) testo_ = std::move(corpo);
    } while (!fermato(intervallo_));
}

void RaccoltaMetriche::aggiungi(MondoOsservato mondo) { mondi_.push_back(std::move(mondo)); }

void RaccoltaMetriche::avvia() {
    for (MondoOsservato& m : mondi_)
        if (m.sonda) m.sonda->avvia();
}

std::string RaccoltaMetriche::testo() const {
    std::vector<FiguraMondo> figure;
    for (const MondoOsservato& m : mondi_) {
        FiguraMondo f;
        f.nome = m.nome;
        f.feed_su = m.vetrina != nullptr && m.vetrina->attuale()->raggiungibile;
        f.con_metriche = m.sonda != nullptr;
        if (m.sonda) f.testo = m.sonda->ultimo(f.metriche_su);
        figure.push_back(std::move(f));
    }
    return componi_metriche(figure);
}

Risposta risposta_metriche(const RaccoltaMetriche& metriche) {
    Risposta r;
    r.tipo = "text/plain; version=0.0.4; charset=utf-8";
    r.corpo = metriche.testo();
    return r;
}

std::string componi_metriche(const std::vector<FiguraMondo>& mondi) {
    std::string out;
    stato(out, "tesoro_su", "Il feed del mondo risponde (1) o no (0).", mondi, &FiguraMondo::feed_su, nullptr);
    stato(out, "tesoro_metriche_su", "La porta delle metriche del mondo ha risposto all'ultima lettura.", mondi,
          &FiguraMondo::metriche_su, &FiguraMondo::con_metriche);
    for (const protocol::Famiglia& f : unisci(mondi)) {
        if (f.campioni.empty()) continue;
        out.append("# HELP ").append(f.nome).append(" ").append(f.aiuto).append("\n");
        out.append("# TYPE ").append(f.nome).append(" ").append(f.tipo).append("\n");
        // Samples keep their own name, not the family's, since a histogram's end in _bucket, _sum
        // or _count.
        for (const protocol::Campione& c : f.campioni)
            out.append(c.nome).append("{").append(c.etichette).append("} ").append(c.valore).append("\n");
    }
    return out;
}

}  // namespace web
