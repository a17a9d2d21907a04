// The wire protocol shared by the server and the client: message codes, the
// sizes each side reads, cell codes and the one-write send operation.
// Nothing here knows about either program.
#pragma once

#include <cstddef>

namespace protocol {

// Map geometry.
inline constexpr int RIGHE = 20;
inline constexpr int COLONNE = 20;

// Front-desk requests (first byte of the request).
inline constexpr char REGISTRAZIONE = 'a';
inline constexpr char LOGIN = 'b';
inline constexpr char USCITA = 'c';
inline constexpr char USCITA_ANOMALA = 'l';
// A login that also carries the device's token (tesoro's own request; the
// classic client never sends it).
inline constexpr char LOGIN_DISPOSITIVO = 'D';

// Front-desk replies.
inline constexpr char RISPOSTA_SI = 'y';
inline constexpr char RISPOSTA_NO = 'n';
inline constexpr char RISPOSTA_GIA_ONLINE = 'g';

// Game commands (first byte of the command).
inline constexpr char SU = 'w';
inline constexpr char SINISTRA = 'a';
inline constexpr char GIU = 's';
inline constexpr char DESTRA = 'd';
inline constexpr char ESCI_DAL_GIOCO = 'c';
inline constexpr char INFO_UTENTI = 'i';
inline constexpr char TEMPO = 't';

// Game answers.
inline constexpr char VITTORIA = 'v';
inline constexpr char PARTITA_FINITA = 'f';
inline constexpr char PROSSIMA_PARTITA = 'y';

// Cell codes.
inline constexpr char CELLA_LIBERA = ' ';
inline constexpr char CELLA_OSTACOLO = '#';
inline constexpr char CELLA_TESORO = '@';
inline constexpr char CELLA_GIOCATORE = 'O';
inline constexpr char CELLA_INDIZIO_LEGGIBILE = '+';
inline constexpr char CELLA_NON_VISTA = '*';

// How many bytes each side reads for a message.
inline constexpr std::size_t LUNG_RICHIESTA = 1024;    // a front-desk request
inline constexpr std::size_t LUNG_RISPOSTA = 1;        // a front-desk reply
inline constexpr std::size_t LUNG_COMANDO = 3;         // a game command
inline constexpr std::size_t LUNG_POSIZIONE = 3;       // spawn message, position reply
inline constexpr std::size_t LUNG_INDIZIO = 200;       // a clue text
inline constexpr std::size_t LUNG_INFO_UTENTI = 5000;  // users-info buffer (text at most 4999)
inline constexpr std::size_t LUNG_TEMPO = 4;           // time reply, int32 little-endian
inline constexpr std::size_t LUNG_NICK = 512;          // nickname buffer (511 characters)

// Written at the end of a users-info line, after the clues, for a player
// whose connection dropped and whose place is kept for its return.
inline constexpr const char* INFO_ASSENTE = "\033[1;33m (assente)\033[0m";

// Match length in seconds.
inline constexpr int DURATA_PARTITA = 120;

// Is (riga, colonna) a cell of the map?
constexpr bool dentro_mappa(int riga, int colonna) {
    return riga >= 0 && riga < RIGHE && colonna >= 0 && colonna < COLONNE;
}

// The cell next to (riga, colonna) in the direction of a move key.
// Returns false when the key is not a move key.
bool cella_bersaglio(char tasto, int riga, int colonna, int& riga_out, int& colonna_out);

}  // namespace protocol

// Writes the nbytes bytes of mess to conn with one write call.
// Returns true when the whole message went out; each program decides what a
// failure means.
bool send_socket(int conn, const void* mess, int nbytes);
