// The history of recorded matches in tesoro: the list the server gives, a
// cursor on it, and the recording chosen, read and handed to the replay.
// What goes over the network is the caller's (RichiestaPartite); here are
// only the requests to make and what their answers do to the state.
#pragma once

#include <string>

#include "state.h"

namespace tesoro {

// The request for the list.
std::string richiestaElenco();
// The request for the recording of the entry under the cursor; "" when there is none.
std::string richiestaScelta(const Stato& s);

// Into the history: the list is to be asked for afresh.
void apriStorico(Stato& s);

enum class AzioneStorico {
    Nessuna,
    Indietro,  // leave the history
    Rivedi,    // ask for the recording under the cursor
};

// A key of the history screen: arrows, w s, k j move the cursor, Enter or
// r plays the chosen match back, c or Esc leaves.
AzioneStorico tastoStorico(Stato& s, int k);

// The whole answer to the list request: the list, or why there is none.
void elencoArrivato(Stato& s, const std::string& testo);
// The whole answer to a recording's request: the replay starts (Fase::Rivedi),
// or the history says why it cannot.
void registrazioneArrivata(Stato& s, const std::string& testo);
// A request that could not be completed.
void storicoPerso(Stato& s, const std::string& perche);

// The outcome of a listed match in words.
std::string testoVoce(const protocol::VocePartita& v);

}  // namespace tesoro
