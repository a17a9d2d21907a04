#include "protocol.h"

#include <unistd.h>

namespace protocol {

bool cella_bersaglio(char tasto, int riga, int colonna, int& riga_out, int& colonna_out) {
    riga_out = riga;
    colonna_out = colonna;
    switch (tasto) {
        case SU: riga_out = riga - 1; return true;
        case GIU: riga_out = riga + 1; return true;
        case SINISTRA: colonna_out = colonna - 1; return true;
        case DESTRA: colonna_out = colonna + 1; return true;
        default: return false;
    }
}

}  // namespace protocol

bool send_socket(int conn, const void* mess, int nbytes) {
    if (nbytes < 0) return false;
    // A message cut short leaves the peer reading a broken stream: that is a
    // failed send too.
    return write(conn, mess, static_cast<size_t>(nbytes)) == static_cast<ssize_t>(nbytes);
}
