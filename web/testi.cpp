/*
 * Builds the Italian sentences about matches, players and outcomes from the feed's structures.
 * Each function returns or appends plain text and keeps no state, so any thread may call them.
 * Nicknames go in exactly as they come, so escaping for HTML or JSON is up to the caller.
 */
#include "testi.h"

#include <cstdio>

namespace web {

std::string testo_stato(bool mai_visto, bool raggiungibile, const protocol::Istantanea& s) {
    // Without the server, the last state seen stays, under the notice.
    if (mai_visto) return raggiungibile ? "In attesa della prima partita" : "In attesa del server di gioco";
    char buf[128];
    switch (s.stato) {
        case protocol::StatoPartita::InCorso: {
            // Time left, never negative in the text thanks to the test below. Minutes and seconds
            // are split by 60, with seconds padded: 65 prints as 1:05.
            const int resto = protocol::DURATA_PARTITA - s.secondi;
            // The clock stops at the end; the match itself ends at the next move.
            if (resto <= 0) {
                snprintf(buf, sizeof buf, "Partita %ld. Tempo scaduto: la partita finisce alla prossima mossa",
                         s.partita);
                return buf;
            }
            snprintf(buf, sizeof buf, "Partita %ld in corso: %d:%02d trascorsi, %d:%02d alla fine", s.partita,
                     s.secondi / 60, s.secondi % 60, resto / 60, resto % 60);
            return buf;
        }
        case protocol::StatoPartita::Finita:
            snprintf(buf, sizeof buf, "Partita %ld finita: la prossima mappa sta per arrivare", s.partita);
            return buf;
        case protocol::StatoPartita::Attesa: break;
    }
    return "In attesa della prima partita";
}

// 0 to 25 give A to Z and 26 to 51 give a to z; from 52 on all players share "*", so the glyph
// alone no longer tells them apart.
std::string glifo(std::size_t i) {
    if (i < 26) return std::string(1, static_cast<char>('A' + i));
    if (i < 52) return std::string(1, static_cast<char>('a' + (i - 26)));
    return "*";
}

std::string testo_giocatore(const protocol::GiocatoreFeed& g) {
    // Holds only the numbers and fixed words, which fit even with the longest int values. The
    // nickname is joined outside it, so a long one is never cut.
    char buf[64];
    // assente is negative for a player who is present; zero already counts as absent.
    snprintf(buf, sizeof buf, ", %d indizi, [%d][%d]%s", g.indizi, g.riga, g.colonna,
             g.assente >= 0 ? ", assente" : "");
    return g.nick + buf;
}

std::string testo_esito(const protocol::EsitoFeed& e) {
    const std::string testa = "Partita " + std::to_string(e.partita) + ": ";
    switch (e.modo) {
        case protocol::Modo::Tesoro: return testa + e.vincitore + " ha trovato il tesoro";
        case protocol::Modo::Tempo:
            return testa + "tempo scaduto, vince " + e.vincitore + " con " + std::to_string(e.indizi) + " indizi";
        // Leaves the switch for the sentence without a winner, which also covers a value outside
        // the enum.
        case protocol::Modo::Nessuno: break;
    }
    return testa + "tempo scaduto, nessun vincitore";
}

std::string testo_esito_rivisto(const protocol::EsitoFeed* esito) {
    // Must precede the switch, which reads through the pointer.
    if (esito == nullptr) return "Registrazione interrotta qui";
    switch (esito->modo) {
        case protocol::Modo::Tesoro: return esito->vincitore + " ha trovato il tesoro";
        case protocol::Modo::Tempo:
            return "Tempo scaduto: vince " + esito->vincitore + " con " + std::to_string(esito->indizi) + " indizi";
        case protocol::Modo::Nessuno: break;
    }
    return "Tempo scaduto: nessun vincitore";
}

void testi_rivedi(std::string& out) {
    // Written out as they stand, with no escaping: an entry must hold no quote, backslash or
    // control character, or the JSON breaks.
    static constexpr const char* TESTI[][2] = {
        {"pausa", "Pausa"},
        {"riprendi", "Riprendi"},
        {"da_capo", "Da capo"},
        {"indizi", " indizi, "},
        {"assente", ", assente"},
        {"uscito", ", uscito"},
        {"stato", "Partita %p, %t (evento %k di %n), velocità %vx"},
        {"in_pausa", ", in pausa"},
        {"finita", ", finita"},
    };
    out += '{';
    for (const auto& t : TESTI) {
        // Only the first pair follows the opening brace; each later one follows a closing quote
        // and needs the comma. This works whatever out held before.
        if (out.back() != '{') out += ',';
        out += '"';
        out += t[0];
        out += "\":\"";
        out += t[1];
        out += '"';
    }
    out += '}';
}

}  // namespace web
