// The history screen: the recent recorded matches, newest first, with their
// number, the time their map was made and how they ended, and a cursor on
// the one to play back.
#pragma once

#include "screen_model.h"

namespace tesoro {

void componiStorico(Griglia& g, const Stato& s);

}  // namespace tesoro
