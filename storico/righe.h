// Reads a file one line at a time with a bounded buffer: a line longer than
// the bound is reported as such and its bytes are dropped, so any file, however
// long its lines, is read in constant memory.
#pragma once

#include <cstddef>
#include <string>

namespace storico {

inline constexpr std::size_t LUNG_MAX_RIGA = 8192;

struct Riga {
    std::string testo;          // without its "\n"; empty when troppo_lunga
    bool troppo_lunga = false;  // longer than LUNG_MAX_RIGA: its bytes were dropped
    bool interrotta = false;    // the last line of the file, with no "\n"
};

class LettoreRighe {
 public:
    explicit LettoreRighe(int fd) : fd_(fd) {}
    // Reads no more than the first limite bytes from the descriptor's
    // position: a file that others append to is read as it was.
    LettoreRighe(int fd, std::size_t limite) : fd_(fd), resta_(limite) {}

    enum class Esito { Riga, Fine, Errore };

    // The next line into riga; Fine at the end of the file, Errore when a
    // read fails (errno tells why).
    Esito prossima(Riga& riga);

 private:
    bool riempi();  // false at the end of the file or on an error (errore_ set)

    int fd_;
    std::size_t resta_ = static_cast<std::size_t>(-1);  // bytes still to read
    char buffer_[65536];
    std::size_t inizio_ = 0;
    std::size_t fine_ = 0;
    bool errore_ = false;
};

}  // namespace storico
