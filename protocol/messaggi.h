// The messages of the game's connection, each encoded and decoded here and
// nowhere else: the front-desk requests and replies, the game commands, the
// spawn message and the position reply, the match-end notices, the clue
// text, the users-info text and the time reply. The server, both clients,
// the bot, the load generator and the test fixtures all take their bytes
// from here. Encoders give exactly the bytes one write sends. Decoders take
// whatever a peer sent together with its length, never read past it, and
// say when the bytes are not the message. Sending and reading live in
// channel.h (and in each program's own loop); the codes and sizes in
// protocol.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol.h"

namespace protocol {

// ---- Front desk ----------------------------------------------------------

// A registration or login request: the code, the nickname, ":", the
// password, "\n".
std::string richiesta_sportello(char codice, std::string_view nick, std::string_view password);

// The same request written into buffer and terminated, for callers with a
// fixed buffer. Returns its length, or -1 when it does not fit in
// dimensione bytes with its terminator (nothing is then to be sent).
int scrivi_richiesta_sportello(char* buffer, std::size_t dimensione, char codice, const char* nick,
                               const char* password);

// One read of a front-desk request: its first byte selects it (0 when
// nothing came), and its text is what follows, up to the first NUL.
struct Richiesta {
    char codice = 0;
    std::string_view testo;
};
Richiesta leggi_richiesta(const char* dati, std::size_t n);

// The nickname and password of a request's text.
struct Credenziali {
    std::string nick;
    std::string password;
};

// Splits a request's text "nickname:password\n" at its first ":" and its
// final "\n"; the password may hold more colons. False, with out untouched,
// when the text lacks either.
bool leggi_credenziali(std::string_view testo, Credenziali& out);

// The nickname of a request's text as far as it goes: up to its first ":",
// or the whole text when it has none.
std::string_view nick_della_richiesta(std::string_view testo);

// Is byte one of the front-desk replies "y", "n", "g"?
constexpr bool e_risposta_sportello(char byte) {
    return byte == RISPOSTA_SI || byte == RISPOSTA_NO || byte == RISPOSTA_GIA_ONLINE;
}

// After a leave command the server may still send one next-match signal
// "y", which then stands before the reply to the next front-desk request.
// Given the first byte read and the byte after it, tells whether the first
// was that leftover: after a real login "y" the spawn follows, whose first
// byte is a row (0 to 18), never a reply letter.
constexpr bool e_y_vagante(char primo, char secondo) { return primo == RISPOSTA_SI && e_risposta_sportello(secondo); }

// ---- Game commands -------------------------------------------------------

// A three-byte game command: the key and two bytes for the row and the
// column (any values, forged ones included, each cut to one byte).
std::array<char, LUNG_COMANDO> comando(char tasto, int riga, int colonna);

enum class TipoComando { Mossa, Esci, InfoUtenti, Tempo, Ignoto };

// What one read of a game command holds. Its kind is its first byte's; the
// row and the column are there only when all three bytes came.
struct Comando {
    TipoComando tipo = TipoComando::Ignoto;
    char tasto = 0;
    bool con_posizione = false;
    int riga = 0;
    int colonna = 0;
};
Comando leggi_comando(const char* dati, std::size_t n);

// ---- Positions and the answers to a move ---------------------------------

// A position byte of the spawn message, a position reply or a command.
constexpr int coordinata(char byte) { return static_cast<signed char>(byte); }

// A spawn message or a position reply: row, column, cell code.
struct Posizione {
    int riga = 0;
    int colonna = 0;
    char cella = 0;
    bool nella_mappa() const { return dentro_mappa(riga, colonna); }
};

std::array<char, LUNG_POSIZIONE> posizione(int riga, int colonna, char cella);

// The first three bytes as a position; none when fewer came. Its row and
// column may lie anywhere: whether they are on the map is the reader's to ask.
std::optional<Posizione> leggi_posizione(const char* dati, std::size_t n);

// A first answer byte that is a match-end notice ("v" or "f"), never a row.
constexpr bool e_avviso(char primo) { return primo == VITTORIA || primo == PARTITA_FINITA; }

enum class TipoRisposta {
    Posizione,   // a position reply (a clue text follows when its code is "+")
    Vittoria,    // the victory notice
    Finita,      // the match-over notice
    Incompleta,  // not all of the answer has come yet (or nothing has)
};

// The answer to a move command at the front of what was read: a one-byte
// notice, or a three-byte position reply. lunghezza is how many bytes it
// takes (0 while incomplete).
struct RispostaMossa {
    TipoRisposta tipo = TipoRisposta::Incompleta;
    Posizione pos;
    std::size_t lunghezza = 0;
};
RispostaMossa leggi_risposta_mossa(const char* dati, std::size_t n);

// ---- Time reply ----------------------------------------------------------

// The seconds of the match as the time reply: signed 32-bit, little-endian.
std::array<char, LUNG_TEMPO> risposta_tempo(std::int32_t secondi);

// The seconds of a whole time reply: exactly LUNG_TEMPO bytes at b.
std::int32_t decodifica_tempo(const char* b);

// The same from what was read; none when fewer than LUNG_TEMPO bytes came.
std::optional<std::int32_t> leggi_tempo(const char* dati, std::size_t n);

// ---- Clue text -----------------------------------------------------------

inline constexpr std::string_view INDIZIO_PROSSIMO = "Il prossimo Indizio si trova in coordinate ";
inline constexpr std::string_view INDIZIO_TESORO = "Il Tesoro si trova in coordinate  ";  // two blanks

// Where a clue text points: the next clue, or for the last clue the treasure.
struct TestoIndizio {
    int riga = 0;
    int colonna = 0;
    bool tesoro = false;
};

// Writes the clue text into dst (n bytes, terminated). Returns its length,
// or -1 when it does not fit.
int scrivi_testo_indizio(char* dst, std::size_t n, const TestoIndizio& t);

// Reads a whole clue text; none for any other text, one cut short, or
// coordinates outside the map.
std::optional<TestoIndizio> leggi_testo_indizio(std::string_view testo);

// ---- Users-info text -----------------------------------------------------

inline constexpr std::string_view INFO_ETICHETTA_NICK = "\033[1;34mGiocatore : \033[0m";
inline constexpr std::string_view INFO_ETICHETTA_POSIZIONE = "\033[1;34m Coordinate : \033[0m";
inline constexpr std::string_view INFO_ETICHETTA_PUNTEGGIO = "\033[1;34m Indizi Trovati : \033[0m";

// One line of the users-info text: a player of the list.
struct GiocatoreInfo {
    std::string nick;
    int riga = 0;
    int colonna = 0;
    char punteggio = '0';
    bool assente = false;  // its connection dropped; the server keeps its place
};

// Writes one line of the text, "\n" included, into dst (n bytes,
// terminated). Returns its length, or -1 when it does not fit.
int scrivi_riga_info(char* dst, std::size_t n, const char* nick, int riga, int colonna, char punteggio, bool assente);

// One line without its "\n"; none when it does not have the layout.
std::optional<GiocatoreInfo> leggi_riga_info(std::string_view riga);

// Every well-formed line of a users-info text, in its order (the latest
// login first); lines that do not have the layout are skipped.
std::vector<GiocatoreInfo> leggi_info_utenti(std::string_view testo);

}  // namespace protocol
