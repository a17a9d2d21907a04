// The recorded matches over the game's port: a program asks the server for
// the list of its recent recordings, or for one of them by its id from that
// list, each on a connection of its own that the server closes after its
// answer. The request bytes are ones the classic client never sends. One
// versioned text format, encoded and read here only; docs/partite.md
// describes it for people and scripts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feed.h"

namespace protocol {

// Front-desk requests: the list (no text), and one recording (its id as the
// text). 'P' is not one of them: it begins a proxy's header.
inline constexpr char ELENCO_PARTITE = 'E';
inline constexpr char RIVEDI_PARTITA = 'R';

// The first line of every answer.
inline constexpr std::string_view PARTITE_INTESTAZIONE = "tesoro-partite 1";
// The list holds the newest recordings, at most this many.
inline constexpr std::size_t PARTITE_ELENCATE = 50;
// A winner's nickname in the list is at most this long (the log's escaped
// nicknames are far shorter); an entry with a longer one is left out.
inline constexpr std::size_t MAX_NICK_VOCE = 512;
// So no list answer is longer than this.
inline constexpr std::size_t MAX_BYTE_ELENCO = 64 * 1024;

// The refusals, as the answer's "rifiuto" line says them.
inline constexpr std::string_view RIFIUTO_SCONOSCIUTA = "registrazione sconosciuta";
inline constexpr std::string_view RIFIUTO_ILLEGGIBILE = "registrazione non leggibile";
inline constexpr std::string_view RIFIUTO_TROPPE = "troppe richieste di partite";
inline constexpr std::string_view RIFIUTO_TROPPE_INDIRIZZO = "troppe richieste di partite da questo indirizzo";

// How a listed match stands.
enum class StatoVoce {
    Conclusa,    // it has its outcome
    Interrotta,  // cut short: the server stopped, a write failed, a new map came first
    InCorso,     // the match being played now
};

struct VocePartita {
    std::string id;  // "YYYYMMDD-HHMMSS-NNNNNN", as the server's listing names it
    long partita = 0;
    long inizio = 0;  // seconds since 1970 (UTC)
    StatoVoce stato = StatoVoce::Interrotta;
    EsitoFeed esito;  // with StatoVoce::Conclusa; the winner in the escaped form of the log
};

// The whole answer to the list request, newest first as given.
std::string codifica_elenco(const std::vector<VocePartita>& voci);
// The start of the answer to a recording's request: the byte count that
// follows, then exactly those bytes.
std::string intestazione_invio(long long byte);
// The whole answer to a request that is refused.
std::string risposta_rifiuto(std::string_view motivo);

// An answer read whole (the server closes after it).
struct RispostaPartite {
    enum class Tipo { Elenco, Registrazione, Rifiuto } tipo = Tipo::Rifiuto;
    std::vector<VocePartita> voci;  // Elenco
    std::string_view corpo;         // Registrazione: the recording's bytes, within the text read
    std::string motivo;             // Rifiuto: why
};

// Reads an answer. nullopt when it is not the format, or not whole (a list
// with no "fine", a recording shorter or longer than announced); errore
// says what.
std::optional<RispostaPartite> leggi_risposta_partite(std::string_view testo, std::string& errore);

}  // namespace protocol
