/*
 * Keeps what is known of each world, the order they are shown in and the cursor. frame() and
 * perso() record what a feed did, ordine() works the order out afresh from that, and tasto() moves
 * the cursor along it or returns what the player asks for. mondi_ itself is not reordered, so an
 * index into it goes on naming the same world.
 */
#include "worlds.h"

#include <ncurses.h>

#include <algorithm>

#include "keys.h"

namespace tesoro {

namespace {

// The rank of a state in the order shown.
int rango(StatoMondo s) {
    switch (s) {
        case StatoMondo::Vivo:
        case StatoMondo::Pieno: return 0;
        case StatoMondo::Attesa: return 1;
        case StatoMondo::Giu: break;
    }
    return 2;
}

}  // namespace

ElencoVivo::ElencoVivo(std::vector<protocol::Mondo> mondi) {
    mondi_.reserve(mondi.size());
    for (auto& m : mondi) mondi_.push_back(MondoVivo{std::move(m), StatoMondo::Attesa, {}, false});
}

void ElencoVivo::frame(std::size_t i, const protocol::Istantanea& s) {
    if (i >= mondi_.size()) return;
    mondi_[i].stato = StatoMondo::Vivo;
    mondi_[i].ultima = s;
    mondi_[i].risposto = true;
}

void ElencoVivo::perso(std::size_t i, bool rifiutato) {
    if (i >= mondi_.size()) return;
    mondi_[i].stato = rifiutato ? StatoMondo::Pieno : StatoMondo::Giu;
    // A world that is full keeps its last frame, whose players still count in ordine(); one that
    // is down loses it.
    if (!rifiutato) mondi_[i].ultima = {};
    mondi_[i].risposto = true;
}

bool ElencoVivo::completo() const {
    return std::all_of(mondi_.begin(), mondi_.end(), [](const MondoVivo& m) { return m.risposto; });
}

std::vector<std::size_t> ElencoVivo::ordine() const {
    std::vector<std::size_t> fuori(mondi_.size());
    for (std::size_t i = 0; i < fuori.size(); ++i) fuori[i] = i;
    std::stable_sort(fuori.begin(), fuori.end(), [this](std::size_t a, std::size_t b) {
        const MondoVivo& x = mondi_[a];
        const MondoVivo& y = mondi_[b];
        if (rango(x.stato) != rango(y.stato)) return rango(x.stato) < rango(y.stato);
        return x.ultima.giocatori.size() > y.ultima.giocatori.size();
    });
    return fuori;
}

void ElencoVivo::scegli(const std::string& nome) {
    // An unknown name leaves the cursor where it was; among equal names the last one wins.
    for (std::size_t i = 0; i < mondi_.size(); ++i)
        if (mondi_[i].mondo.nome == nome) scelto_ = i;
}

void ElencoVivo::sposta(int passo) {
    const std::vector<std::size_t> o = ordine();
    if (o.empty()) return;
    const auto dove = std::find(o.begin(), o.end(), scelto_);
    // scelto_ is an index into the list, while p is a place on the screen. With the order 2, 0, 1
    // and the cursor on world 0, p is 1; a step down makes it 2, which is world 1.
    std::size_t p = dove == o.end() ? 0 : static_cast<std::size_t>(dove - o.begin());
    if (passo < 0 && p > 0) --p;
    if (passo > 0 && p + 1 < o.size()) ++p;
    scelto_ = o[p];
}

AzioneMondi ElencoVivo::tasto(int k) {
    // Handled first, so that resizing the terminal neither closes the help nor clears the notice.
    if (soloRidimensionamento(k)) return AzioneMondi::Nessuna;
    if (aiuto) {
        aiuto = false;  // any key leaves the help, and does nothing else
        return AzioneMondi::Nessuna;
    }
    avviso.clear();
    switch (k) {
        case TASTO_REGOLE: aiuto = true; return AzioneMondi::Nessuna;
        case '\n':
        case '\r':
        case KEY_ENTER: return mondi_.empty() ? AzioneMondi::Nessuna : AzioneMondi::Gioca;
        case 'g':
        case 'G': return mondi_.empty() ? AzioneMondi::Nessuna : AzioneMondi::Guarda;
        case 'q':
        case 'Q':
        case 'c':
        case 'C':
        case 27: return AzioneMondi::Esci;
        default: break;
    }
    const Azione a = azioneDiGioco(k);
    if (a == Azione::Su) sposta(-1);
    if (a == Azione::Giu) sposta(1);
    return AzioneMondi::Nessuna;
}

}  // namespace tesoro
