/*
 * Writes the text answers about recorded matches and reads them back. Every answer opens with the
 * same header line, and the start of the second line tells the reader whether a list, a recording
 * or a refusal follows. A list runs through riga_voce on the way out and leggi_voci, then
 * leggi_voce, on the way in. Both directions share the id check, the nickname rule and the cap on
 * entries, so a change to the line format has to be made on both sides.
 */
#include "partite.h"

#include <limits>

#include "archivio.h"
#include "campi.h"

namespace protocol {

namespace {

using campi::modo_da_nome;
using campi::nome_modo;
using campi::numero;
using campi::parola;

constexpr std::string_view INTERROTTA = "interrotta";
constexpr std::string_view IN_CORSO = "incorso";
constexpr std::string_view FINE = "fine";
// Two numbers within this bound can be added without overflowing a long.
constexpr long MAX_NUMERO = std::numeric_limits<long>::max() / 2;
// The longest recording an answer may announce: above every host's bound.
constexpr long long MAX_BYTE_REGISTRAZIONE = 1LL << 40;

// A winner's nickname that can stand last on a line.
bool nick_in_riga(std::string_view nick) {
    // Blanks are fine in a nickname because it takes the rest of the line, but a line break would
    // end the entry early.
    return !nick.empty() && nick.size() <= MAX_NICK_VOCE && nick.find('\n') == std::string_view::npos &&
           nick.find('\r') == std::string_view::npos;
}

std::string riga_voce(const VocePartita& v) {
    std::string out = "voce " + v.id + " " + std::to_string(v.partita) + " " + std::to_string(v.inizio) + " ";
    // The fifth word is either one of the two state words or, for a concluded match, the name of
    // its mode, as in "voce ID 7 1000 incorso".
    switch (v.stato) {
        case StatoVoce::InCorso: return out + std::string(IN_CORSO) + "\n";
        case StatoVoce::Interrotta: return out + std::string(INTERROTTA) + "\n";
        case StatoVoce::Conclusa: break;
    }
    out += std::string(nome_modo(v.esito.modo)) + " " + std::to_string(v.esito.indizi);
    if (v.esito.modo != Modo::Nessuno) out += " " + v.esito.vincitore;
    return out + "\n";
}

// Each parola call moves riga past the word it returns, so the order of the calls is the order of
// the fields. On false, v may be half filled and is to be dropped.
bool leggi_voce(std::string_view riga, VocePartita& v) {
    if (parola(riga) != "voce") return false;
    v.id.assign(parola(riga));
    long partita = 0, inizio = 0;
    if (!leggi_id_registrazione(v.id, partita, inizio)) return false;
    if (!numero(parola(riga), 0L, MAX_NUMERO, v.partita) || !numero(parola(riga), 0L, MAX_NUMERO, v.inizio))
        return false;
    const std::string_view stato = parola(riga);
    if (stato == INTERROTTA || stato == IN_CORSO) {
        v.stato = stato == IN_CORSO ? StatoVoce::InCorso : StatoVoce::Interrotta;
        return riga.empty();
    }
    v.stato = StatoVoce::Conclusa;
    v.esito.partita = v.partita;
    if (!modo_da_nome(stato, v.esito.modo) || !numero(parola(riga), 0, 4, v.esito.indizi)) return false;
    // A nickname must be there exactly when the mode is not Nessuno. With Nessuno and text left,
    // true != false refuses the line; with another mode and nothing left, false != true does.
    if ((v.esito.modo == Modo::Nessuno) != riga.empty() || (!riga.empty() && !nick_in_riga(riga))) return false;
    v.esito.vincitore.assign(riga);
    return true;
}

// The lines of the list after its header, up to its "fine".
bool leggi_voci(std::string_view resto, RispostaPartite& r, std::string& errore) {
    r.tipo = RispostaPartite::Tipo::Elenco;
    std::size_t numero_riga = 1;  // the header
    while (!resto.empty()) {
        const std::size_t a_capo = resto.find('\n');
        // Text with no line end is an unfinished line, so it is reported as truncation and never
        // parsed.
        if (a_capo == std::string_view::npos) break;
        const std::string_view riga = resto.substr(0, a_capo);
        resto.remove_prefix(a_capo + 1);
        ++numero_riga;
        if (riga == FINE) {
            if (!resto.empty()) return errore = "elenco di partite con righe dopo la fine", false;
            return true;
        }
        VocePartita v;
        if (r.voci.size() >= PARTITE_ELENCATE || !leggi_voce(riga, v))
            return errore = "elenco di partite non valido alla riga " + std::to_string(numero_riga), false;
        r.voci.push_back(std::move(v));
    }
    return errore = "elenco di partite troncato", false;
}

}  // namespace

std::string codifica_elenco(const std::vector<VocePartita>& voci) {
    std::string out = std::string(PARTITE_INTESTAZIONE) + "\n";
    std::size_t scritte = 0;
    for (const VocePartita& v : voci) {
        if (scritte == PARTITE_ELENCATE) break;
        long p = 0, i = 0;
        const bool con_nick = v.stato == StatoVoce::Conclusa && v.esito.modo != Modo::Nessuno;
        // One bad line makes leggi_voci refuse the whole list, so such an entry is left out here.
        // It does not count in scritte and takes no place from a later one.
        if (!leggi_id_registrazione(v.id, p, i) || (con_nick && !nick_in_riga(v.esito.vincitore))) continue;
        out += riga_voce(v);
        ++scritte;
    }
    return out + std::string(FINE) + "\n";
}

std::string intestazione_invio(long long byte) {
    return std::string(PARTITE_INTESTAZIONE) + "\nbyte " + std::to_string(byte) + "\n";
}

// The reason must be a single line that is not empty, or the reader will not take the answer as a
// refusal.
std::string risposta_rifiuto(std::string_view motivo) {
    return std::string(PARTITE_INTESTAZIONE) + "\nrifiuto " + std::string(motivo) + "\n";
}

std::optional<RispostaPartite> leggi_risposta_partite(std::string_view testo, std::string& errore) {
    const std::size_t prima = testo.find('\n');
    if (prima == std::string_view::npos || testo.substr(0, prima) != PARTITE_INTESTAZIONE) {
        errore = "risposta del server non valida";
        return std::nullopt;
    }
    std::string_view resto = testo.substr(prima + 1);
    RispostaPartite r;
    // An empty list has no "voce" line and goes straight to "fine", hence the second test.
    if (resto.substr(0, 5) == "voce " || resto.substr(0, FINE.size() + 1) == "fine\n") {
        if (!leggi_voci(resto, r, errore)) return std::nullopt;
        return r;
    }
    const std::size_t a_capo = resto.find('\n');
    if (a_capo == std::string_view::npos) {
        errore = "risposta del server troncata";
        return std::nullopt;
    }
    std::string_view riga = resto.substr(0, a_capo);
    const std::string_view corpo = resto.substr(a_capo + 1);
    const std::string_view chiave = parola(riga);
    if (chiave == "rifiuto" && !riga.empty() && corpo.empty()) {
        r.tipo = RispostaPartite::Tipo::Rifiuto;
        r.motivo.assign(riga);
        return r;
    }
    long long byte = 0;
    if (chiave != "byte" || !numero(riga, 0LL, MAX_BYTE_REGISTRAZIONE, byte)) {
        errore = "risposta del server non valida";
        return std::nullopt;
    }
    // The size must match exactly; byte is already known not to be negative, so the cast keeps its
    // value.
    if (corpo.size() != static_cast<unsigned long long>(byte)) {
        errore = corpo.size() < static_cast<unsigned long long>(byte) ? "registrazione ricevuta a metà"
                                                                      : "registrazione più lunga del previsto";
        return std::nullopt;
    }
    r.tipo = RispostaPartite::Tipo::Registrazione;
    // This is a view into testo, not a copy: the caller must keep that text alive while it uses
    // corpo.
    r.corpo = corpo;
    return r;
}

}  // namespace protocol
