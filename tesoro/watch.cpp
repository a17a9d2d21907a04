/*
 * Decodes nicknames taken from the feed, words the end of a match and keeps the table of player
 * glyphs. nickDalFeed has to run before nickBreve, which counts characters on the real bytes and
 * could cut through an escape; testoEsito chains them in that order. The caller owns the glyph
 * table: assegnaGlifi updates it from a frame's players and glifoDi reads it, both by the nickname
 * as the feed wrote it, not decoded.
 */
#include "watch.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace tesoro {

namespace {

constexpr const char kLettere[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr char kSenzaGlifo = '*';
// How many characters of a winner's nickname the banner shows.
constexpr std::size_t NICK_NEL_BANNER = 24;

// Gives -1 for a character that is no hex digit, which makes nickDalFeed copy a malformed escape
// as it stands.
int cifraEsadecimale(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string indizi(int n) { return std::to_string(n) + (n == 1 ? " indizio" : " indizi"); }

}  // namespace

std::string nickDalFeed(const std::string& scritto) {
    std::string nick;
    nick.reserve(scritto.size());
    for (std::size_t k = 0; k < scritto.size(); ++k) {
        if (scritto[k] == '\\' && scritto.compare(k, 4, "\\...") == 0 && k + 4 == scritto.size()) {
            nick += "…";
            break;
        }
        // The length test keeps both digits inside the string. \x41 gives 4 * 16 + 1 = 65, the
        // letter A; k += 3 and the loop's own step pass its four characters.
        if (scritto[k] == '\\' && k + 3 < scritto.size() && scritto[k + 1] == 'x') {
            const int alta = cifraEsadecimale(scritto[k + 2]);
            const int bassa = cifraEsadecimale(scritto[k + 3]);
            if (alta >= 0 && bassa >= 0) {
                nick += static_cast<char>(alta * 16 + bassa);
                k += 3;
                continue;
            }
        }
        nick += scritto[k];
    }
    return nick;
}

std::string nickBreve(const std::string& nick, std::size_t n) {
    std::size_t caratteri = 0;
    for (std::size_t k = 0; k < nick.size(); ++k) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character: they are not counted, and the cut
        // never splits a character.
        if ((static_cast<unsigned char>(nick[k]) & 0xC0) == 0x80) continue;
        if (caratteri == n) return nick.substr(0, k) + "…";
        ++caratteri;
    }
    return nick;
}

Avviso testoEsito(const protocol::EsitoFeed& esito, bool vinta) {
    const std::string chi = nickBreve(nickDalFeed(esito.vincitore), NICK_NEL_BANNER);
    switch (esito.modo) {
        case protocol::Modo::Tesoro:
            if (vinta) return {"Hai trovato il tesoro: hai vinto!", Colore::Verde};
            return {chi + " ha trovato il tesoro", Colore::Rosso};
        case protocol::Modo::Tempo:
            if (vinta) return {"Tempo scaduto: vinci tu con " + indizi(esito.indizi), Colore::Verde};
            return {"Tempo scaduto: vince " + chi + " con " + indizi(esito.indizi), Colore::Rosso};
        case protocol::Modo::Nessuno: break;
    }
    if (vinta) return {"Tempo scaduto: Complimenti Hai Vinto !!!", Colore::Verde};
    return {"Tempo scaduto: nessun vincitore", Colore::Rosso};
}

void assegnaGlifi(std::vector<Glifo>& glifi, const std::vector<protocol::GiocatoreFeed>& giocatori) {
    std::unordered_set<std::string> presenti;
    for (const auto& g : giocatori) presenti.insert(g.nick);
    // Done before letters are handed out, so a newcomer can take one freed in the same frame.
    std::erase_if(glifi, [&](const Glifo& v) { return presenti.count(v.nick) == 0; });
    std::unordered_set<std::string> noti;
    std::unordered_set<char> usati;
    for (const Glifo& v : glifi) {
        noti.insert(v.nick);
        usati.insert(v.segno);
    }
    std::size_t libera = 0;
    for (const auto& g : giocatori) {
        // The insertion fails for a player who already has a glyph and for a nickname repeated in
        // the frame.
        if (!noti.insert(g.nick).second) continue;
        while (libera < strlen(kLettere) && usati.count(kLettere[libera]) != 0) ++libera;
        const char segno = libera < strlen(kLettere) ? kLettere[libera] : kSenzaGlifo;
        if (segno != kSenzaGlifo) usati.insert(segno);
        glifi.push_back({g.nick, segno});
    }
}

char glifoDi(const std::vector<Glifo>& glifi, const std::string& nick) {
    const auto it = std::find_if(glifi.begin(), glifi.end(), [&](const Glifo& v) { return v.nick == nick; });
    return it == glifi.end() ? kSenzaGlifo : it->segno;
}

}  // namespace tesoro
