// The lines of the event log (log.txt), each named once: the server writes
// them with these formats, the reader of the log recognises them by the same
// ones, and the bench's fake logs and the log-watching filter's check take
// them from here. A new line is added to this file and to TUTTE_LE_RIGHE,
// and the reader knows it.
//
// Every format is one whole line with its "\n". "%s" stands for a text (a
// timestamp, an address, a nickname already escaped for the log, a reason),
// "%d" and "%u" for a decimal number. A client's text always stands last or
// between fixed words only the server writes, so no client can forge a line.
#pragma once

#include <array>
#include <string_view>

namespace storico {

// Written after a client's text that was cut to fit its line. A client's
// text never holds a raw backslash (it is written "\x5c"), so no client
// can forge the mark.
inline constexpr char SEGNO_TAGLIO[] = "\\...";

// The start of a run, with the port: matches are numbered from 1 again.
inline constexpr char AVVIO[] = "The server is up on %s port Date: %s\n";

// A match begins: this line and the map dump after it go out in one write.
inline constexpr char NUOVA_MAPPA[] = "Nuova mappa generata in data %s\n";
// The two lines around the 20 rows of a map dump ("|" + 20 cells + "|").
inline constexpr char TRATTINI_MAPPA[] = "---------------------\n";

// The ends of a match that have a winner: by reaching the treasure, and by
// the clock, where the top scorer wins with its clues.
inline constexpr char VITTORIA[] = "L'utente %s ha vinto la partita!\n";
inline constexpr char VITTORIA_TEMPO[] = "Tempo scaduto in data : %s, l'utente %s ha vinto la partita con %d indizi!\n";

// Connections and the front desk.
inline constexpr char NUOVA_CONNESSIONE[] = "Nuova Connessione Da : (%s,%d)\n";
inline constexpr char NUOVO_UTENTE[] = "Nuovo utente registrato con %s in data : %s\n";
inline constexpr char REGISTRAZIONE_IMPOSSIBILE[] = "Impossibile registrare l'utente con %s in data : %s\n";
inline constexpr char GIA_COLLEGATO[] =
    "Impossibile effettuare il login l'utente \xc3\xa8 gia loggato con %s in data : %s\n";
inline constexpr char CONNESSO[] = "L'utente %s si e' connesso in data : %s\n";
inline constexpr char NON_LOGGATO_DISCONNESSO[] = "Utente non loggato disconnesso in Data %s\n";
inline constexpr char NON_LOGGATO_ANOMALO[] = "Utente non loggato disconnesso in maniera anomala in Data %s\n";
inline constexpr char ERRORE_COMUNICAZIONE[] = "Errore di comunicazione con client in Data %s\n";
inline constexpr char DISCONNESSO[] = "Utente %s Disconnesso in Data %s\n";

// A refused login: fixed words, the address right after them, the
// timestamp, and the client's text last (the log-watching filter's line).
inline constexpr char LOGIN_FALLITO[] = "Login fallito da %s in data : %s con %s\n";
inline constexpr char LOGIN_SENZA_VERIFICA[] =
    "Login rifiutato senza verifica, password in utenti.txt di metodo o costo non ammesso in data : %s con %s\n";

// The throttles and the door.
inline constexpr char TROPPE_RICHIESTE[] = "Troppe richieste in attesa: login di %s rifiutato in data : %s\n";
inline constexpr char RICHIESTE_FRENATE[] =
    "Richieste frenate dall'indirizzo %s : %u nell'ultimo minuto in data : %s\n";
inline constexpr char CHIUSA_PER_POSTO[] = "Connessione (%s,%d) chiusa per fare posto a nuovi giocatori in data : %s\n";
inline constexpr char RIFIUTATA_STESSO_INDIRIZZO[] =
    "Connessione (%s,%d) rifiutata, troppe connessioni dallo stesso indirizzo in data : %s\n";
inline constexpr char CHIUSA_SENZA_THREAD[] =
    "Connessione (%s,%d) chiusa, impossibile avviarne il thread in data : %s\n";
inline constexpr char PROXY_RIFIUTATA[] = "Intestazione PROXY rifiutata da (%s,%d) : %s in data : %s\n";
inline constexpr char OSSERVATORE_RIFIUTATO[] = "Osservatore rifiutato da %s : %s in data : %s\n";

// The grace time of a dropped player.
inline constexpr char IN_ATTESA_DI_RITORNO[] = "Utente %s in attesa di ritorno in Data %s\n";
inline constexpr char TORNATO[] = "Utente %s tornato in partita in Data %s\n";
inline constexpr char NON_TORNATO[] = "Utente %s non tornato in partita in Data %s\n";

// The fatal lines: the server writes one and ends.
inline constexpr char FATALE_FILE[] = "Errore Permessi FILE\n";
inline constexpr char FATALE_USO[] = "Errore Inserire La Porta : Man D'Uso  ./server 5xxx\n";
inline constexpr char FATALE_SOCKET[] = "Socket\n";
inline constexpr char FATALE_BIND[] = "Unable to bind\n";
inline constexpr char FATALE_LISTEN[] = "Listen\n";
inline constexpr char FATALE_ACCEPT[] = "Connessione refused\n";
inline constexpr char FATALE_SCRITTURA[] = "Permessi Write\n";
inline constexpr char FATALE_PORTA_METRICHE[] = "Errore TESORO_METRICHE : porta non valida\n";
inline constexpr char FATALE_BIND_METRICHE[] = "Unable to bind metriche\n";
inline constexpr char FATALE_THREAD_METRICHE[] = "Thread metriche\n";

// Every line above but the map dump's, which the reader knows by its shape.
inline constexpr std::string_view TUTTE_LE_RIGHE[] = {
    AVVIO,
    NUOVA_MAPPA,
    VITTORIA,
    VITTORIA_TEMPO,
    NUOVA_CONNESSIONE,
    NUOVO_UTENTE,
    REGISTRAZIONE_IMPOSSIBILE,
    GIA_COLLEGATO,
    CONNESSO,
    NON_LOGGATO_DISCONNESSO,
    NON_LOGGATO_ANOMALO,
    ERRORE_COMUNICAZIONE,
    DISCONNESSO,
    LOGIN_FALLITO,
    LOGIN_SENZA_VERIFICA,
    TROPPE_RICHIESTE,
    RICHIESTE_FRENATE,
    CHIUSA_PER_POSTO,
    RIFIUTATA_STESSO_INDIRIZZO,
    CHIUSA_SENZA_THREAD,
    PROXY_RIFIUTATA,
    OSSERVATORE_RIFIUTATO,
    IN_ATTESA_DI_RITORNO,
    TORNATO,
    NON_TORNATO,
    FATALE_FILE,
    FATALE_USO,
    FATALE_SOCKET,
    FATALE_BIND,
    FATALE_LISTEN,
    FATALE_ACCEPT,
    FATALE_SCRITTURA,
    FATALE_PORTA_METRICHE,
    FATALE_BIND_METRICHE,
    FATALE_THREAD_METRICHE,
    TRATTINI_MAPPA,
};

// The fixed texts of a format, in order: what stands before the first
// placeholder, between each two, and after the last, without the final
// "\n". A format with k placeholders has k + 1 of them.
// Indices only, no string_view::find: GCC 12 refuses the pointer test inside
// find as a constant expression when built with the sanitizers.
template <std::size_t N>
constexpr std::array<std::string_view, N> letterali(std::string_view formato) {
    if (!formato.empty() && formato.back() == '\n') formato.remove_suffix(1);
    std::array<std::string_view, N> pezzi{};
    std::size_t k = 0;
    std::size_t inizio = 0;
    for (std::size_t i = 0; i + 1 < formato.size() && k + 1 < N; ++i) {
        if (formato[i] != '%') continue;
        pezzi[k++] = formato.substr(inizio, i - inizio);
        inizio = i + 2;
        ++i;
    }
    pezzi[k] = formato.substr(inizio);
    return pezzi;
}

}  // namespace storico
