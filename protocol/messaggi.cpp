/*
 * Turns the values of the game's connection into bytes and back, with no input or output and no
 * state kept between calls. Binary coordinates travel as one signed byte each, cut by byte_di on
 * the way out and widened by coordinata on the way in. The writers into a caller's buffer report
 * through lunghezza_scritta, and the text readers take their numbers off the front of a shrinking
 * view with numero_seguito_da. Some readers return views into the caller's bytes, which must then
 * outlive the result.
 */
#include "messaggi.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace protocol {

namespace {

// Keeps the low eight bits, which coordinata reads back as signed: -1 returns as -1, but 300
// becomes 44 and 200 becomes -56.
char byte_di(int valore) { return static_cast<char>(static_cast<signed char>(valore)); }

// The length snprintf reports, or -1 when the text did not fit in n bytes.
int lunghezza_scritta(int scritti, std::size_t n) {
    // snprintf's count leaves out the terminator, so a count equal to n already means a lost
    // character: with n = 8, seven characters fit and eight give -1.
    if (scritti < 0 || static_cast<std::size_t>(scritti) >= n) return -1;
    return scritti;
}

// A decimal number (an optional "-" and digits) at the front of resto,
// which must be followed by fine; both are taken off resto.
std::optional<int> numero_seguito_da(std::string_view& resto, char fine) {
    int v = 0;
    const char* inizio = resto.data();
    const char* termine = resto.data() + resto.size();
    // from_chars takes no leading blank or "+" and reports a number too large for int as an error.
    // The end must be tested before *dopo is read, because the view need not be terminated. "12
    // 7\n" with fine ' ' yields 12 and leaves "7\n"; on failure resto is unchanged.
    auto [dopo, errore] = std::from_chars(inizio, termine, v);
    if (errore != std::errc{} || dopo == termine || *dopo != fine) return std::nullopt;
    resto.remove_prefix(static_cast<std::size_t>(dopo - inizio) + 1);
    return v;
}

}  // namespace

std::string richiesta_sportello(char codice, std::string_view nick, std::string_view password) {
    std::string r;
    // The 3 covers the code, the colon and the newline. The nickname must hold no ":", since
    // leggi_credenziali splits at the first one.
    r.reserve(nick.size() + password.size() + 3);
    r += codice;
    r += nick;
    r += ':';
    r += password;
    r += '\n';
    return r;
}

int scrivi_richiesta_sportello(char* buffer, std::size_t dimensione, char codice, const char* nick,
                               const char* password) {
    return lunghezza_scritta(snprintf(buffer, dimensione, "%c%s:%s\n", codice, nick, password), dimensione);
}

Richiesta leggi_richiesta(const char* dati, std::size_t n) {
    Richiesta r;
    if (n == 0) return r;
    r.codice = dati[0];
    const char* testo = dati + 1;
    const void* nul = std::memchr(testo, '\0', n - 1);
    // Without a NUL the text runs to the end of what was read; with n = 1 it is empty. It is a
    // view into dati, not a copy.
    const std::size_t lung = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - testo) : n - 1;
    r.testo = std::string_view(testo, lung);
    return r;
}

bool leggi_credenziali(std::string_view testo, Credenziali& out) {
    const std::size_t due_punti = testo.find(':');
    if (due_punti == std::string_view::npos || testo.empty() || testo.back() != '\n') return false;
    const std::size_t fine = testo.size() - 1;
    if (due_punti > fine) return false;
    // Nothing is assigned before this point, so a failed call leaves out as it was. In
    // "anna:a:b\n" the colon is at 4 and the newline at 8, so the password has 8 - 4 - 1 = 3
    // characters, "a:b". An empty nickname or password passes.
    out.nick.assign(testo.substr(0, due_punti));
    out.password.assign(testo.substr(due_punti + 1, fine - due_punti - 1));
    return true;
}

std::string_view nick_della_richiesta(std::string_view testo) { return testo.substr(0, testo.find(':')); }

std::array<char, LUNG_COMANDO> comando(char tasto, int riga, int colonna) {
    return {tasto, byte_di(riga), byte_di(colonna)};
}

Comando leggi_comando(const char* dati, std::size_t n) {
    Comando c;
    if (n == 0) return c;
    c.tasto = dati[0];
    switch (c.tasto) {
        case SU:
        case GIU:
        case SINISTRA:
        case DESTRA: c.tipo = TipoComando::Mossa; break;
        case ESCI_DAL_GIOCO: c.tipo = TipoComando::Esci; break;
        case INFO_UTENTI: c.tipo = TipoComando::InfoUtenti; break;
        case TEMPO: c.tipo = TipoComando::Tempo; break;
        default: c.tipo = TipoComando::Ignoto; break;
    }
    // A short read still gives the kind of the command, with con_posizione left false. Bytes after
    // the first three are ignored.
    if (n >= LUNG_COMANDO) {
        c.con_posizione = true;
        c.riga = coordinata(dati[1]);
        c.colonna = coordinata(dati[2]);
    }
    return c;
}

std::array<char, LUNG_POSIZIONE> posizione(int riga, int colonna, char cella) {
    return {byte_di(riga), byte_di(colonna), cella};
}

std::optional<Posizione> leggi_posizione(const char* dati, std::size_t n) {
    if (n < LUNG_POSIZIONE) return std::nullopt;
    return Posizione{coordinata(dati[0]), coordinata(dati[1]), dati[2]};
}

RispostaMossa leggi_risposta_mossa(const char* dati, std::size_t n) {
    RispostaMossa r;
    if (n == 0) return r;
    // The notice is tested first because it is complete with one byte, while a position needs
    // three. The codes cannot be confused with a row of the map, which is at most 18. With one or
    // two bytes of a position the result stays Incompleta with length 0, so the caller can read
    // more and try again.
    if (e_avviso(dati[0])) {
        r.tipo = dati[0] == VITTORIA ? TipoRisposta::Vittoria : TipoRisposta::Finita;
        r.lunghezza = 1;
        return r;
    }
    if (auto p = leggi_posizione(dati, n)) {
        r.tipo = TipoRisposta::Posizione;
        r.pos = *p;
        r.lunghezza = LUNG_POSIZIONE;
    }
    return r;
}

std::array<char, LUNG_TEMPO> risposta_tempo(std::int32_t secondi) {
    // Going through unsigned keeps the bit pattern of negative values for the shifts. 300 is
    // 0x12C, sent as 2C 01 00 00.
    const auto v = static_cast<std::uint32_t>(secondi);
    return {static_cast<char>(v & 0xFFU), static_cast<char>((v >> 8) & 0xFFU), static_cast<char>((v >> 16) & 0xFFU),
            static_cast<char>((v >> 24) & 0xFFU)};
}

std::int32_t decodifica_tempo(const char* b) {
    std::uint32_t v = 0;
    // Runs from the last byte, the most significant, down to the first. The cast to unsigned char
    // stops a byte such as 0xFF from being sign-extended over the bits already gathered.
    for (std::size_t i = LUNG_TEMPO; i > 0; --i) v = (v << 8) | static_cast<unsigned char>(b[i - 1]);
    return static_cast<std::int32_t>(v);
}

std::optional<std::int32_t> leggi_tempo(const char* dati, std::size_t n) {
    if (n < LUNG_TEMPO) return std::nullopt;
    return decodifica_tempo(dati);
}

int scrivi_testo_indizio(char* dst, std::size_t n, const TestoIndizio& t) {
    const std::string_view testa = t.tesoro ? INDIZIO_TESORO : INDIZIO_PROSSIMO;
    // A string_view carries no promise of a terminator, so its length goes to "%.*s" as an int.
    return lunghezza_scritta(
        snprintf(dst, n, "%.*s%d %d\n", static_cast<int>(testa.size()), testa.data(), t.riga, t.colonna), n);
}

std::optional<TestoIndizio> leggi_testo_indizio(std::string_view testo) {
    TestoIndizio t;
    if (testo.starts_with(INDIZIO_PROSSIMO)) {
        testo.remove_prefix(INDIZIO_PROSSIMO.size());
    } else if (testo.starts_with(INDIZIO_TESORO)) {
        testo.remove_prefix(INDIZIO_TESORO.size());
        t.tesoro = true;
    } else {
        return std::nullopt;
    }
    const auto r = numero_seguito_da(testo, ' ');
    if (!r) return std::nullopt;
    const auto c = numero_seguito_da(testo, '\n');
    // Nothing may follow the newline, and the pair must lie on the map. The column is read from
    // what the row left behind, so the two calls must stay in this order.
    if (!c || !testo.empty() || !dentro_mappa(*r, *c)) return std::nullopt;
    t.riga = *r;
    t.colonna = *c;
    return t;
}

int scrivi_riga_info(char* dst, std::size_t n, const char* nick, int riga, int colonna, char punteggio, bool assente) {
    const int scritti = snprintf(dst, n, "%.*s%s%.*s[%d][%d]%.*s%c%s\n", static_cast<int>(INFO_ETICHETTA_NICK.size()),
                                 INFO_ETICHETTA_NICK.data(), nick, static_cast<int>(INFO_ETICHETTA_POSIZIONE.size()),
                                 INFO_ETICHETTA_POSIZIONE.data(), riga, colonna,
                                 static_cast<int>(INFO_ETICHETTA_PUNTEGGIO.size()), INFO_ETICHETTA_PUNTEGGIO.data(),
                                 punteggio, assente ? INFO_ASSENTE : "");
    return lunghezza_scritta(scritti, n);
}

std::optional<GiocatoreInfo> leggi_riga_info(std::string_view riga) {
    GiocatoreInfo g;
    // A line of a player whose connection dropped ends with the away mark;
    // without it the line is that of any player.
    const std::string_view assente = INFO_ASSENTE;
    g.assente = riga.size() > assente.size() && riga.ends_with(assente);
    // The mark has to go before the layout is checked, because the score must then be the last
    // character of the line.
    if (g.assente) riga.remove_suffix(assente.size());
    if (!riga.starts_with(INFO_ETICHETTA_NICK)) return std::nullopt;
    // The nickname ends at the last position label: a nickname cannot hold
    // ":" but may hold the rest.
    const std::size_t pos = riga.rfind(INFO_ETICHETTA_POSIZIONE);
    if (pos == std::string_view::npos || pos < INFO_ETICHETTA_NICK.size()) return std::nullopt;
    const std::size_t punti = riga.find(INFO_ETICHETTA_PUNTEGGIO, pos);
    // Exactly one character may follow the score label; a longer score or trailing text refuses
    // the line. Which character it is goes unchecked.
    if (punti == std::string_view::npos || punti + INFO_ETICHETTA_PUNTEGGIO.size() + 1 != riga.size())
        return std::nullopt;
    const std::size_t da = pos + INFO_ETICHETTA_POSIZIONE.size();
    // Only the part between the two labels, such as "[4][7]". Each number takes its closing
    // bracket with it, so nothing may be left after the second.
    std::string_view coordinate = riga.substr(da, punti - da);
    if (!coordinate.starts_with('[')) return std::nullopt;
    coordinate.remove_prefix(1);
    const auto r = numero_seguito_da(coordinate, ']');
    if (!r || !coordinate.starts_with('[')) return std::nullopt;
    coordinate.remove_prefix(1);
    const auto c = numero_seguito_da(coordinate, ']');
    if (!c || !coordinate.empty()) return std::nullopt;
    g.nick.assign(riga.substr(INFO_ETICHETTA_NICK.size(), pos - INFO_ETICHETTA_NICK.size()));
    g.riga = *r;
    g.colonna = *c;
    g.punteggio = riga.back();
    return g;
}

std::vector<GiocatoreInfo> leggi_info_utenti(std::string_view testo) {
    std::vector<GiocatoreInfo> giocatori;
    while (!testo.empty()) {
        const std::size_t fine = testo.find('\n');
        if (auto g = leggi_riga_info(testo.substr(0, fine))) giocatori.push_back(std::move(*g));
        // A last line without "\n" is read too. It needs its own case: npos + 1 wraps to 0, which
        // would remove nothing and loop for ever.
        testo.remove_prefix(fine == std::string_view::npos ? testo.size() : fine + 1);
    }
    return giocatori;
}

}  // namespace protocol
