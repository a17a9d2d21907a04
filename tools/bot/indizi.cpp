/*
 * Parses clue texts into coordinates and derives the next target from the clues read so far. A
 * parsed text goes into Catena through letto, and meta works out the target afresh from the stored
 * list on each call. Cells given to scarta are passed over until a new clue is recorded.
 */
#include "indizi.h"

#include <algorithm>
#include <charconv>

namespace bot {

namespace {

constexpr std::string_view PROSSIMO = "Il prossimo Indizio si trova in coordinate ";
// Both trailing spaces belong to the prefix, because from_chars does not skip leading blanks.
constexpr std::string_view TESORO = "Il Tesoro si trova in coordinate  ";

// Reads a decimal number and the separator after it; advances resto.
std::optional<int> numero(std::string_view& resto, char separatore) {
    int v = 0;
    auto [fine, err] = std::from_chars(resto.data(), resto.data() + resto.size(), v);
    // The end is checked before fine is dereferenced; a number with nothing after it is refused,
    // as is one too large for int.
    if (err != std::errc{} || fine == resto.data() + resto.size() || *fine != separatore) return std::nullopt;
    resto.remove_prefix(static_cast<std::size_t>(fine - resto.data()) + 1);
    return v;
}

}  // namespace

std::optional<TestoIndizio> leggi_testo_indizio(std::string_view testo) {
    TestoIndizio t;
    if (testo.starts_with(PROSSIMO)) {
        testo.remove_prefix(PROSSIMO.size());
    } else if (testo.starts_with(TESORO)) {
        testo.remove_prefix(TESORO.size());
        t.tesoro = true;
    } else {
        return std::nullopt;
    }
    auto r = numero(testo, ' ');
    if (!r) return std::nullopt;
    auto c = numero(testo, '\n');
    // For "12 7\n" the first call leaves "7\n" and the second leaves nothing, giving row 12,
    // column 7. Text after the newline makes the whole clue invalid.
    if (!c || !testo.empty()) return std::nullopt;
    t.prossimo = {*r, *c};
    if (!nella_mappa(t.prossimo)) return std::nullopt;
    return t;
}

bool Catena::gia_letto(Punto p) const {
    return std::any_of(letti_.begin(), letti_.end(), [p](const Voce& v) { return v.cella == p; });
}

bool Catena::scartato(Punto p) const { return std::find(scartati_.begin(), scartati_.end(), p) != scartati_.end(); }

void Catena::letto(Punto cella_indizio, const TestoIndizio& testo) {
    // Reading a known clue again must not revive the discarded cells.
    if (gia_letto(cella_indizio)) return;
    letti_.push_back({cella_indizio, testo});
    // A cell given up on earlier may be readable now that the chain has grown.
    scartati_.clear();
}

void Catena::scarta(Punto meta) {
    if (!scartato(meta)) scartati_.push_back(meta);
}

std::optional<Punto> Catena::meta() const {
    for (const Voce& v : letti_) {
        if (v.testo.tesoro && !scartato(v.testo.prossimo)) return v.testo.prossimo;
    }
    // If the clue at A names B and the clue at B names C, B is already read and C is returned.
    for (const Voce& v : letti_) {
        if (!gia_letto(v.testo.prossimo) && !scartato(v.testo.prossimo)) return v.testo.prossimo;
    }
    return std::nullopt;
}

bool Catena::tesoro_noto() const {
    return std::any_of(letti_.begin(), letti_.end(), [](const Voce& v) { return v.testo.tesoro; });
}

}  // namespace bot
