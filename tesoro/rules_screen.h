// The rules and keys on one screen, shown over any screen by "?".
#pragma once

#include "screen_model.h"

namespace tesoro {

void componiRegole(Griglia& g, const Stato& s);

}  // namespace tesoro
