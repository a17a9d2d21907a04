/*
 * Cuts the descriptor's bytes into lines. prossima consumes buffer_ from inizio_ to fine_ and has
 * riempi load another block only once that span is empty, so a line may be pieced together from
 * several blocks.
 */
#include "righe.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace storico {

bool LettoreRighe::riempi() {
    for (;;) {
        if (resta_ == 0) return false;
        // Capped by resta_: with 100 bytes left it asks for 100, so bytes appended past the limit
        // stay unread.
        ssize_t n = read(fd_, buffer_, resta_ < sizeof buffer_ ? resta_ : sizeof buffer_);
        if (n > 0) {
            inizio_ = 0;
            fine_ = static_cast<std::size_t>(n);
            resta_ -= fine_;
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) errore_ = true;
        return false;
    }
}

LettoreRighe::Esito LettoreRighe::prossima(Riga& riga) {
    riga.testo.clear();
    riga.troppo_lunga = false;
    riga.interrotta = false;
    bool letto_qualcosa = false;
    for (;;) {
        if (inizio_ == fine_ && !riempi()) {
            // Tested first, so a line cut by a failed read is not passed off as the unterminated
            // last one.
            if (errore_) return Esito::Errore;
            if (!letto_qualcosa) return Esito::Fine;
            riga.interrotta = true;
            return Esito::Riga;
        }
        letto_qualcosa = true;
        const char* p = buffer_ + inizio_;
        std::size_t disponibili = fine_ - inizio_;
        const void* a_capo = std::memchr(p, '\n', disponibili);
        std::size_t lung = a_capo ? static_cast<std::size_t>(static_cast<const char*>(a_capo) - p) : disponibili;
        if (!riga.troppo_lunga) {
            // Exactly 8192 bytes still fit; one more drops the line, and later pieces are skipped
            // up to its newline.
            if (riga.testo.size() + lung > LUNG_MAX_RIGA) {
                riga.troppo_lunga = true;
                riga.testo.clear();
                riga.testo.shrink_to_fit();
            } else {
                riga.testo.append(p, lung);
            }
        }
        inizio_ += lung;
        if (a_capo) {
            ++inizio_;
            return Esito::Riga;
        }
    }
}

}  // namespace storico
