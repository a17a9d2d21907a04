/*
 * Turns a match recording into text and back. The writers build the text piece by piece;
 * leggi_registrazione cuts it into lines and fills one PartitaRegistrata from header, map rows and
 * timed lines, in that fixed order. The parsers take words off the front of a line, so the order
 * of their checks is the order of the fields. esito_in_coda shares the outcome parser but needs
 * only the end of the text.
 */
#include "registrazione.h"

#include <charconv>
#include <limits>

#include "campi.h"

namespace protocol {

namespace {

using campi::modo_da_nome;
using campi::nome_modo;
using campi::numero;
using campi::parola;

// Half the range of long, so adding two accepted values cannot overflow; it also bounds the match
// number and start time.
constexpr long MAX_MS = std::numeric_limits<long>::max() / 2;

// Searches by the words of nome_atto, so reader and writer share one spelling. A new Atto must
// join this list too, or its written lines are refused as unknown.
bool atto_da_nome(std::string_view nome, Atto& a) {
    for (Atto x : {Atto::Entra, Atto::Mossa, Atto::Assente, Atto::Torna, Atto::Esce}) {
        if (nome == nome_atto(x)) {
            a = x;
            return true;
        }
    }
    return false;
}

bool riga_di_mappa(std::string_view riga) {
    if (riga.size() != static_cast<std::size_t>(COLONNE)) return false;
    for (char c : riga) {
        if (c != FEED_LIBERA && c != FEED_OSTACOLO && c != FEED_TESORO && !(c >= '0' && c <= '3')) return false;
    }
    return true;
}

// The fields of an outcome line after its word "esito".
bool leggi_esito(std::string_view riga, EsitoFeed& e) {
    // Operands run left to right, each taking its word; what remains is the winner. It must be
    // empty exactly when the mode is Nessuno.
    if (!modo_da_nome(parola(riga), e.modo) || !numero(parola(riga), 0, 4, e.indizi) ||
        (e.modo == Modo::Nessuno) != riga.empty())
        return false;
    e.vincitore.assign(riga);
    return true;
}

// One line of the recording after its map; false when it is not the format.
bool leggi_riga(std::string_view riga, PartitaRegistrata& p, long& ultimo_ms, std::string& perche) {
    if (riga == REGISTRAZIONE_FINE) {
        p.intera = true;
        return true;
    }
    long ms = 0;
    if (!numero(parola(riga), 0L, MAX_MS, ms)) return perche = "tempo non valido", false;
    // Equal times pass, since several lines may fall in one millisecond.
    if (ms < ultimo_ms) return perche = "tempo che torna indietro", false;
    ultimo_ms = ms;
    const std::string_view chiave = parola(riga);
    if (chiave == "esito") {
        EsitoFeed e;
        e.partita = p.partita;
        if (!leggi_esito(riga, e)) return perche = "esito non valido", false;
        p.esito = std::move(e);
        return true;
    }
    if (chiave == "persi") {
        long k = 0;
        if (!numero(riga, 1L, MAX_MS, k)) return perche = "conteggio non valido", false;
        // Counts add up over the lines: persi 3 and a later persi 2 give 5.
        p.persi += k;
        return true;
    }
    EventoRegistrato e;
    e.ms = ms;
    if (!atto_da_nome(chiave, e.atto)) return perche = "evento sconosciuto", false;
    // The nickname comes last and takes the whole rest, so it may contain spaces. For example,
    // 1500 mossa 3 7 2 ana gives ms 1500, row 3, column 7, indizi 2 and nick ana; with nothing
    // after the 2 the line is refused.
    if (!numero(parola(riga), 0, RIGHE - 1, e.riga) || !numero(parola(riga), 0, COLONNE - 1, e.colonna) ||
        !numero(parola(riga), 0, 4, e.indizi) || riga.empty())
        return perche = "evento non valido", false;
    e.nick.assign(riga);
    p.eventi.push_back(std::move(e));
    return true;
}

bool leggi_testa(std::string_view prima, std::string_view seconda, PartitaRegistrata& p) {
    if (prima != REGISTRAZIONE_INTESTAZIONE) return false;
    if (parola(seconda) != "partita") return false;
    return numero(parola(seconda), 0L, MAX_MS, p.partita) && numero(seconda, 0L, MAX_MS, p.inizio);
}

}  // namespace

const char* nome_atto(Atto a) {
    switch (a) {
        case Atto::Entra: return "entra";
        case Atto::Mossa: return "mossa";
        case Atto::Assente: return "assente";
        case Atto::Torna: return "torna";
        case Atto::Esce: return "esce";
    }
    // Reached only by a value outside the enum; the reader refuses this word.
    return "?";
}

std::string intestazione_registrazione(long partita, long inizio, const std::vector<std::string>& mappa) {
    std::string out(REGISTRAZIONE_INTESTAZIONE);
    out += "\npartita " + std::to_string(partita) + " " + std::to_string(inizio) + "\n";
    for (const std::string& riga : mappa) out += "mappa " + riga + "\n";
    return out;
}

std::string riga_evento(const EventoRegistrato& e) {
    std::string out;
    aggiungi_evento(out, e);
    return out;
}

// The fixed buffer holds everything but the nickname, whose length is open. With 64-bit long and
// 32-bit int, the time takes at most 21 bytes with its space, the word 8 and the three int fields
// 12 each: 65 of 96.
void aggiungi_evento(std::string& out, const EventoRegistrato& e) {
    char buf[96];
    char* p = buf;
    char* const fine = buf + sizeof buf;
    auto numero_e_spazio = [&](long v) {
        p = std::to_chars(p, fine, v).ptr;
        if (p < fine) *p++ = ' ';
    };
    numero_e_spazio(e.ms);
    for (const char* n = nome_atto(e.atto); *n != '\0' && p < fine; ++n) *p++ = *n;
    if (p < fine) *p++ = ' ';
    numero_e_spazio(e.riga);
    numero_e_spazio(e.colonna);
    numero_e_spazio(e.indizi);
    out.append(buf, static_cast<std::size_t>(p - buf));
    out += e.nick;
    out += '\n';
}

std::string riga_esito(long ms, const EsitoFeed& e) {
    std::string out = std::to_string(ms) + " esito " + nome_modo(e.modo) + " " + std::to_string(e.indizi);
    if (e.modo != Modo::Nessuno) out += " " + e.vincitore;
    return out + "\n";
}

std::string riga_persi(long ms, long quanti) { return std::to_string(ms) + " persi " + std::to_string(quanti) + "\n"; }

std::optional<EsitoFeed> esito_in_coda(std::string_view coda, long partita) {
    // The leading newline makes the closing word a line of its own, so a line merely ending in
    // fine does not match.
    const std::string fine = "\n" + std::string(REGISTRAZIONE_FINE) + "\n";
    if (coda.size() < fine.size() || coda.substr(coda.size() - fine.size()) != fine) return std::nullopt;
    // This drops the outcome line's own newline too, so the search below finds the one before it.
    coda.remove_suffix(fine.size());
    const std::size_t inizio = coda.rfind('\n');
    // The outcome line must be whole: the tail starts after the newline before it.
    if (inizio == std::string_view::npos) return std::nullopt;
    std::string_view riga = coda.substr(inizio + 1);
    long ms = 0;
    if (!numero(parola(riga), 0L, MAX_MS, ms) || parola(riga) != "esito") return std::nullopt;
    EsitoFeed e;
    e.partita = partita;
    if (!leggi_esito(riga, e)) return std::nullopt;
    return e;
}

std::optional<PartitaRegistrata> leggi_registrazione(std::string_view testo, std::string& errore) {
    std::vector<std::string_view> righe;
    for (std::size_t inizio = 0; inizio < testo.size();) {
        const std::size_t fine = testo.find('\n', inizio);
        // A last line with no newline was cut as it was written: it is left out.
        if (fine == std::string_view::npos) break;
        righe.push_back(testo.substr(inizio, fine - inizio));
        inizio = fine + 1;
    }
    PartitaRegistrata p;
    if (righe.size() < 2 || !leggi_testa(righe[0], righe[1], p)) {
        errore = "non è una registrazione di partita (versione 1)";
        return std::nullopt;
    }
    if (righe.size() < 2 + static_cast<std::size_t>(RIGHE)) {
        errore = "registrazione troncata: la mappa non è intera";
        return std::nullopt;
    }
    for (std::size_t r = 2; r < 2 + static_cast<std::size_t>(RIGHE); ++r) {
        std::string_view riga = righe[r];
        if (parola(riga) != "mappa" || !riga_di_mappa(riga)) {
            errore = "registrazione corrotta alla riga " + std::to_string(r + 1) + ": mappa non valida";
            return std::nullopt;
        }
        p.mappa.emplace_back(riga);
    }
    long ultimo_ms = 0;
    std::string perche;
    for (std::size_t r = 2 + static_cast<std::size_t>(RIGHE); r < righe.size(); ++r) {
        // intera is true here only if the recording is already closed, because leggi_riga returns
        // true when it sets it. Testing it first leaves the extra line unparsed.
        if (p.intera || !leggi_riga(righe[r], p, ultimo_ms, perche)) {
            if (p.intera) perche = "righe dopo la fine";
            errore = "registrazione corrotta alla riga " + std::to_string(r + 1) + ": " + perche;
            return std::nullopt;
        }
    }
    return p;
}

}  // namespace protocol
