/*
 * Looks players up in the list read from the users-info text, by cell or by nickname.
 */
#include "users_info.h"

#include "messaggi.h"

namespace tesoro {

std::vector<GiocatoreInfo> leggiInfoUtenti(const std::string& testo) { return protocol::leggi_info_utenti(testo); }

const GiocatoreInfo* giocatoreIn(const std::vector<GiocatoreInfo>& giocatori, int riga, int colonna,
                                 const std::string& nick) {
    for (const GiocatoreInfo& g : giocatori) {
        // The first match in list order wins. The pointer is into giocatori, so it holds only
        // while that vector is unchanged.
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
