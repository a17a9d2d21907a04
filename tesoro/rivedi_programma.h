// tesoro --rivedi FILE: reads a match recording and plays it back on the
// terminal until the player leaves.
#pragma once

namespace tesoro {

// Returns the exit status: 0 after the player left, 1 when the file cannot
// be read or is not a whole recording (the reason on standard error).
int eseguiRivedi(const char* percorso);

}  // namespace tesoro
