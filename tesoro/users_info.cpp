#include "users_info.h"

#include <cstdio>

#include "protocol.h"

namespace tesoro {

namespace {

constexpr const char* ETICHETTA_NICK = "\033[1;34mGiocatore : \033[0m";
constexpr const char* ETICHETTA_POSIZIONE = "\033[1;34m Coordinate : \033[0m";
constexpr const char* ETICHETTA_PUNTEGGIO = "\033[1;34m Indizi Trovati : \033[0m";

// A line of a player whose connection dropped ends with the away mark;
// without it the line is that of any player.
bool leggiRiga(std::string riga, GiocatoreInfo& g) {
    const std::string assente = protocol::INFO_ASSENTE;
    g.assente = riga.size() > assente.size() &&
                riga.compare(riga.size() - assente.size(), assente.size(), assente) == 0;
    if (g.assente) riga.resize(riga.size() - assente.size());
    const std::string nick_lab = ETICHETTA_NICK;
    const std::string pos_lab = ETICHETTA_POSIZIONE;
    const std::string punti_lab = ETICHETTA_PUNTEGGIO;
    if (riga.compare(0, nick_lab.size(), nick_lab) != 0) return false;
    // The nickname ends at the last position label: a nickname cannot hold ":" but may hold the rest.
    const std::size_t pos = riga.rfind(pos_lab);
    if (pos == std::string::npos || pos < nick_lab.size()) return false;
    const std::size_t punti = riga.find(punti_lab, pos);
    if (punti == std::string::npos || punti + punti_lab.size() + 1 != riga.size()) return false;
    const std::string coordinate = riga.substr(pos + pos_lab.size(), punti - pos - pos_lab.size());
    int r = 0;
    int c = 0;
    int usati = 0;
    if (sscanf(coordinate.c_str(), "[%d][%d]%n", &r, &c, &usati) != 2 ||
        static_cast<std::size_t>(usati) != coordinate.size()) {
        return false;
    }
    g.nick = riga.substr(nick_lab.size(), pos - nick_lab.size());
    g.riga = r;
    g.colonna = c;
    g.punteggio = riga.back();
    return true;
}

}  // namespace

std::vector<GiocatoreInfo> leggiInfoUtenti(const std::string& testo) {
    std::vector<GiocatoreInfo> giocatori;
    std::size_t inizio = 0;
    while (inizio < testo.size()) {
        std::size_t fine = testo.find('\n', inizio);
        if (fine == std::string::npos) fine = testo.size();
        GiocatoreInfo g;
        if (leggiRiga(testo.substr(inizio, fine - inizio), g)) giocatori.push_back(g);
        inizio = fine + 1;
    }
    return giocatori;
}

const GiocatoreInfo* giocatoreIn(const std::vector<GiocatoreInfo>& giocatori, int riga, int colonna,
                                 const std::string& nick) {
    for (const GiocatoreInfo& g : giocatori) {
        if (g.riga == riga && g.colonna == colonna && g.nick != nick) return &g;
    }
    return nullptr;
}

bool inElenco(const std::vector<GiocatoreInfo>& giocatori, const std::string& nick) {
    for (const GiocatoreInfo& g : giocatori) {
        if (g.nick == nick) return true;
    }
    return false;
}

}  // namespace tesoro
