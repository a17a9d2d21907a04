// classifica [log.txt]: reads a server's event log (log.txt in the current
// directory by default) and prints the matches played, the victories and the
// leaderboard, with a count of the lines it could not make sense of.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "righe.h"
#include "storico.h"
#include "tabella.h"

namespace {

int impossibile(const char* percorso, int errore) {
    std::string nome = classifica::testo_sicuro(percorso, 200);
    fprintf(stderr, "classifica: impossibile leggere %s: %s\n", nome.c_str(), strerror(errore));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        fprintf(stderr, "Uso: classifica [log.txt]\n");
        return 1;
    }
    const char* percorso = argc == 2 ? argv[1] : "log.txt";
    int fd = open(percorso, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return impossibile(percorso, errno);

    storico::Storico storico;
    storico::LettoreRighe lettore(fd);
    storico::Riga riga;
    storico::LettoreRighe::Esito esito;
    while ((esito = lettore.prossima(riga)) == storico::LettoreRighe::Esito::Riga) storico.aggiungi(riga);
    if (esito == storico::LettoreRighe::Esito::Errore) {
        int errore = errno;
        close(fd);
        return impossibile(percorso, errore);
    }
    close(fd);
    std::string testo = classifica::resoconto(storico);
    if (fwrite(testo.data(), 1, testo.size(), stdout) != testo.size() || fflush(stdout) != 0) return 1;
    return 0;
}
