/*
 * Picks the next request from three flags and the two due times kept in Pianificatore.
 * scegliRichiesta changes nothing, so the caller has to report what it sends through inviata; an
 * unreported refresh stays due and is chosen again.
 */
#include "scheduler.h"

#include <algorithm>

namespace tesoro {

// Equal times make InfoUtenti win the first tie.
void Pianificatore::riparti(Orologio::time_point ora) {
    prossimaInfo = ora;
    prossimoTempo = ora;
}

void Pianificatore::inviata(Richiesta r, Orologio::time_point ora) {
    // Counted from the sending, so a late refresh is not followed by a burst of catch-up ones.
    if (r == Richiesta::InfoUtenti) prossimaInfo = ora + INTERVALLO_AGGIORNAMENTO;
    if (r == Richiesta::Tempo) prossimoTempo = ora + INTERVALLO_AGGIORNAMENTO;
}

Orologio::time_point Pianificatore::prossimaScadenza() const { return std::min(prossimaInfo, prossimoTempo); }

Richiesta scegliRichiesta(const Pianificatore& p, bool abbandono, bool mossaInCoda, bool sonda,
                          Orologio::time_point ora) {
    if (abbandono) return Richiesta::Abbandono;
    if (mossaInCoda) return Richiesta::Mossa;
    if (sonda) return Richiesta::Sonda;
    const bool info = ora >= p.prossimaInfo;
    const bool tempo = ora >= p.prossimoTempo;
    // When both are due, the one that waited longer goes first.
    if (info && tempo) return p.prossimaInfo <= p.prossimoTempo ? Richiesta::InfoUtenti : Richiesta::Tempo;
    if (info) return Richiesta::InfoUtenti;
    if (tempo) return Richiesta::Tempo;
    return Richiesta::Nessuna;
}

}  // namespace tesoro
