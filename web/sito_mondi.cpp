/*
 * Splits requests between the single worlds and the index above them. del_percorso finds the world
 * and the rest of the path; that rest goes to web::rispondi as if the world stood at the root, and
 * whatever names no world is answered here or by rispondi_comune. versione follows the same split,
 * so it must stay in step with the paths for which rispondi gives JSON.
 */
#include "sito_mondi.h"

#include "indice.h"
#include "metriche.h"
#include "testi.h"

namespace web {

namespace {

constexpr std::string_view PREFISSO = "/mondo/";

std::vector<VoceIndice> voci(const Mondi& mondi) {
    std::vector<VoceIndice> fuori;
    fuori.reserve(mondi.size());
    for (const auto& m : mondi) fuori.push_back({m->mondo().nome, m->vetrina().attuale()});
    return fuori;
}


}  // namespace

MondoWeb* SitoMondi::del_percorso(std::string_view percorso, std::string_view& resto) const {
    if (percorso.substr(0, PREFISSO.size()) != PREFISSO) return nullptr;
    std::string_view dopo = percorso.substr(PREFISSO.size());
    const std::size_t barra = dopo.find('/');
    const std::string_view nome = dopo.substr(0, barra);
    // "/mondo/alfa/stato.json" leaves "/stato.json" and "/mondo/alfa" leaves an empty rest, which
    // tells the caller that the final slash is missing.
    resto = barra == std::string_view::npos ? std::string_view{} : dopo.substr(barra);
    for (const auto& m : mondi_)
        if (m->mondo().nome == nome) return m.get();
    return nullptr;
}

// 200 while every world's feed is live, 503 while any is unreachable; one
// line per world either way, so that a look tells which.
Risposta SitoMondi::salute() const {
    std::string corpo;
    bool tutti = true;
    for (const auto& m : mondi_) {
        const bool su = m->vetrina().attuale()->raggiungibile;
        // No early exit: the worlds after an unreachable one still need their line.
        tutti = tutti && su;
        corpo += m->mondo().nome + (su ? " ok\n" : " " + std::string(NON_RAGGIUNGIBILE) + "\n");
    }
    return risposta_testo(tutti ? 200 : 503, std::move(corpo));
}

Risposta SitoMondi::rispondi(std::string_view metodo, std::string_view percorso, const Argomento& argomento) {
    std::string_view resto;
    MondoWeb* m = del_percorso(percorso, resto);
    // The method is not checked before this, because web::rispondi does it itself.
    if (m != nullptr && !resto.empty()) return web::rispondi(metodo, resto, argomento, m->fonti());
    if (metodo != "GET" && metodo != "HEAD") return rispondi_comune(metodo, percorso);
    if (m != nullptr) {
        // A world's page without its final slash: its links are under it.
        Risposta r = risposta_testo(301, "");
        // Without the slash a browser would resolve the page's relative links against /mondo/ and
        // lose the world's name.
        r.luogo = std::string(percorso) + "/";
        return r;
    }
    if (percorso == "/salute") return salute();
    if (percorso == "/metrics" && metriche_ != nullptr) return risposta_metriche(*metriche_);
    Risposta r;
    if (percorso == "/stato.json") {
        r.tipo = "application/json";
        r.corpo = json_indice(voci(mondi_));
        return r;
    }
    if (percorso != "/") return rispondi_comune(metodo, percorso);
    r.corpo = pagina_indice(voci(mondi_));
    return r;
}

long SitoMondi::versione(std::string_view percorso) const {
    if (percorso == "/stato.json") return versione_indice(voci(mondi_));
    std::string_view resto;
    MondoWeb* m = del_percorso(percorso, resto);
    // An unknown world gives -1 too, so its 404 is not taken for a versioned JSON.
    return m != nullptr && resto == "/stato.json" ? m->vetrina().attuale()->versione : -1;
}

}  // namespace web
