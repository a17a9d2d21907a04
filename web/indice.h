// The index of a site with many worlds: every world on one line, live (its
// state and clock, its players, the last winner, or that it is down), as a
// page that reads without JavaScript and as the JSON its script polls.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vista.h"

namespace web {

struct VoceIndice {
    std::string nome;
    std::shared_ptr<const Vista> vista;
};

std::string pagina_indice(const std::vector<VoceIndice>& voci);

// {"versione":V,"mondi":[{"nome":..,"raggiungibile":..,...}, ...]}: versione
// is the sum of the worlds' versions, so that it grows at every change of any.
std::string json_indice(const std::vector<VoceIndice>& voci);
long versione_indice(const std::vector<VoceIndice>& voci);

}  // namespace web
