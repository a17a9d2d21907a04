/*
 * Keeps the chain of clues a bot has read and picks the cell to go to next. letto and scarta feed
 * two lists, cells read and cells given up; meta derives the target from them at each call, so no
 * target is stored that could grow stale.
 */
#include "indizi.h"

#include <algorithm>

#include "messaggi.h"

namespace bot {

std::optional<TestoIndizio> leggi_testo_indizio(std::string_view testo) {
    const auto t = protocol::leggi_testo_indizio(testo);
    if (!t) return std::nullopt;
    return TestoIndizio{{t->riga, t->colonna}, t->tesoro};
}

bool Catena::gia_letto(Punto p) const {
    return std::any_of(letti_.begin(), letti_.end(), [p](const Voce& v) { return v.cella == p; });
}

bool Catena::scartato(Punto p) const { return std::find(scartati_.begin(), scartati_.end(), p) != scartati_.end(); }

void Catena::letto(Punto cella_indizio, const TestoIndizio& testo) {
    // A clue read again changes nothing, and does not bring back the cells given up.
    if (gia_letto(cella_indizio)) return;
    letti_.push_back({cella_indizio, testo});
    // A cell given up on earlier may be readable now that the chain has grown.
    scartati_.clear();
}

void Catena::scarta(Punto meta) {
    if (!scartato(meta)) scartati_.push_back(meta);
}

// The treasure comes before any clue, then the first unread cell in reading order; none when all
// are read or given up.
std::optional<Punto> Catena::meta() const {
    for (const Voce& v : letti_) {
        if (v.testo.tesoro && !scartato(v.testo.prossimo)) return v.testo.prossimo;
    }
    for (const Voce& v : letti_) {
        if (!gia_letto(v.testo.prossimo) && !scartato(v.testo.prossimo)) return v.testo.prossimo;
    }
    return std::nullopt;
}

bool Catena::tesoro_noto() const {
    return std::any_of(letti_.begin(), letti_.end(), [](const Voce& v) { return v.testo.tesoro; });
}

}  // namespace bot
