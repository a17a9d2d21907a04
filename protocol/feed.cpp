/*
 * Writes a snapshot of the game as one text frame and reads such frames back from a stream cut at
 * any point. codifica_feed builds the lines from "partita" to "fine". On the other side aggiungi
 * stores bytes, and prossimo cuts them into lines for leggi_riga, which opens a frame, fills
 * in_corso_ through leggi_campo and has chiudi_frame check the whole before it becomes ultima_. A
 * bad line costs its frame, while a wrong header or a refusal stops the reader for good. The
 * writer's order of lines matters, because the reader wants a count before its entries.
 */
#include "feed.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "campi.h"

namespace protocol {

namespace {

using campi::modo_da_nome;
using campi::nome_modo;
using campi::numero;
using campi::parola;

// The longest line a reader keeps; a longer one is dropped whole. The longest
// line the server writes is a nickname's (160 bytes and its cut mark, escaped)
// after three numbers.
constexpr std::size_t LUNG_MAX_RIGA_FEED = 1024;

// At most one player per cell.
constexpr std::size_t MAX_GIOCATORI_FEED = static_cast<std::size_t>(RIGHE) * static_cast<std::size_t>(COLONNE);

// Leftover bytes are moved to the front of the buffer once this many have
// been read, so the buffer holds at most one partial line beyond it.
constexpr std::size_t COMPATTA_DOPO = 4096;

const char* nome_stato(StatoPartita s) {
    switch (s) {
        case StatoPartita::InCorso: return "in_corso";
        case StatoPartita::Finita: return "finita";
        case StatoPartita::Attesa: break;
    }
    return "attesa";
}

// A nickname as the last word of a line. The escaped form already holds no
// control byte; any that slipped through is written \xNN, so that no text can
// end a line or forge the next one.
void aggiungi_nick(std::string& out, std::string_view nick) {
    // The bytes are taken as unsigned: as signed chars, those from 0x80 up would be negative, pass
    // for control bytes and break UTF-8 nicknames.
    for (unsigned char c : nick) {
        if (c < 0x20 || c == 0x7f) {
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
}

// Appends a short formatted text (numbers and fixed words, never a nickname).
[[gnu::format(printf, 2, 3)]] void aggiungi_numeri(std::string& out, const char* formato, ...) {
    char buf[128];
    va_list argomenti;
    va_start(argomenti, formato);
    int n = std::vsnprintf(buf, sizeof buf, formato, argomenti);
    va_end(argomenti);
    // vsnprintf returns the length the text would have had, so a text of 200 bytes is appended as
    // the 127 that fit in buf. A negative return appends nothing.
    if (n > 0) out.append(buf, static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1);
}

bool stato_da_nome(std::string_view nome, StatoPartita& stato) {
    if (nome == "in_corso") stato = StatoPartita::InCorso;
    else if (nome == "finita") stato = StatoPartita::Finita;
    else if (nome == "attesa") stato = StatoPartita::Attesa;
    else return false;
    return true;
}

bool riga_di_mappa(std::string_view riga) {
    // The exact width matters: chiudi_frame counts only the rows, so a short row would otherwise
    // pass into a finished map.
    if (riga.size() != static_cast<std::size_t>(COLONNE)) return false;
    for (char c : riga) {
        bool cella = c == FEED_LIBERA || c == FEED_OSTACOLO || c == FEED_TESORO || c == FEED_GIOCATORE ||
                     (c >= '0' && c <= '3');
        if (!cella) return false;
    }
    return true;
}

constexpr long MAX_NUMERO = std::numeric_limits<long>::max();

// A run's identity: 1 to FEED_MAX_AVVIO ASCII letters and digits.
bool avvio_valido(std::string_view s) {
    if (s.empty() || s.size() > FEED_MAX_AVVIO) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

}  // namespace

std::string codifica_feed(const Istantanea& s) {
    std::string out;
    out.reserve(256 + s.giocatori.size() * 48 + s.classifica.size() * 48);
    // The "partita" line comes first because the reader starts a new frame on it and ignores
    // fields outside one. The feed's header line is not written here.
    aggiungi_numeri(out, "partita %ld %d %s\n", s.partita, s.secondi, nome_stato(s.stato));
    // An identity that avvio_valido refuses is left out, since the reader applies the same test
    // and would throw away the whole frame.
    if (avvio_valido(s.avvio)) out += "avvio " + s.avvio + "\n";
    aggiungi_numeri(out, "giocatori %zu\n", s.giocatori.size());
    for (const GiocatoreFeed& g : s.giocatori) {
        aggiungi_numeri(out, "g %d %d %d ", g.riga, g.colonna, g.indizi);
        aggiungi_nick(out, g.nick);
        out += '\n';
        // A negative value means the player is not away. The line must directly follow its "g"
        // line, as it carries no nickname and the reader applies it to the last player read.
        if (g.assente >= 0) aggiungi_numeri(out, "assente %d\n", g.assente);
    }
    if (s.esito) {
        const EsitoFeed& e = *s.esito;
        aggiungi_numeri(out, "esito %ld %s %d", e.partita, nome_modo(e.modo), e.indizi);
        // The winner is written exactly when there is one, which the reader checks against the
        // outcome kind.
        if (e.modo != Modo::Nessuno) {
            out += ' ';
            aggiungi_nick(out, e.vincitore);
        }
        out += '\n';
    }
    if (s.stato == StatoPartita::Finita) {
        for (const std::string& riga : s.mappa) {
            out += "mappa ";
            aggiungi_nick(out, riga);
            out += '\n';
        }
    }
    // The count announced is the capped one, so that it matches the "c" lines below; the second
    // number on the line, nicknames_in_classifica, is not capped.
    std::size_t righe = s.classifica.size() < FEED_MAX_CLASSIFICA ? s.classifica.size() : FEED_MAX_CLASSIFICA;
    aggiungi_numeri(out, "classifica %zu %ld\n", righe, s.nicknames_in_classifica);
    for (std::size_t i = 0; i < righe; ++i) {
        const VoceClassifica& v = s.classifica[i];
        aggiungi_numeri(out, "c %ld %ld ", v.tesoro, v.tempo);
        aggiungi_nick(out, v.nick);
        out += '\n';
    }
    out += "fine\n";
    return out;
}

void LettoreFeed::aggiungi(const char* dati, std::size_t n) {
    if (n == 0) return;
    // Erasing on every call would move the leftover bytes each time; waiting for 4096 read bytes,
    // or for a fully read buffer where nothing has to move, keeps that cost low.
    if (letto_ >= COMPATTA_DOPO || letto_ == buffer_.size()) {
        buffer_.erase(0, letto_);
        letto_ = 0;
    }
    buffer_.append(dati, n);
}

// Returns at the first event, perhaps with more lines still buffered, so the caller repeats the
// call until it gets Niente before adding bytes. After ferma the answer is Niente for ever.
LettoreFeed::Esito LettoreFeed::prossimo() {
    if (fermo_) return Esito::Niente;
    for (;;) {
        std::string_view resto(buffer_);
        resto.remove_prefix(letto_);
        std::size_t a_capo = resto.find('\n');
        if (scarta_fino_a_capo_) {
            if (a_capo == std::string_view::npos) {
                // Still inside the overlong line: its bytes are marked as read and the flag stays
                // up for the next call.
                letto_ = buffer_.size();
                return Esito::Niente;
            }
            scarta_fino_a_capo_ = false;
            letto_ += a_capo + 1;
            if (!intestazione_vista_) return ferma(Esito::Estraneo);
            continue;
        }
        if (a_capo == std::string_view::npos) {
            // A server that is no feed is known by its first byte that
            // differs from the header, with no wait for a line to end.
            if (!intestazione_vista_ && FEED_INTESTAZIONE.substr(0, resto.size()) != resto)
                return ferma(Esito::Estraneo);
            // With 1025 bytes and no line end, the line is already too long: what is here is
            // dropped now and the flag drops the rest, so an endless line cannot grow the buffer.
            if (resto.size() > LUNG_MAX_RIGA_FEED) {
                scarta_fino_a_capo_ = true;
                letto_ = buffer_.size();
            }
            return Esito::Niente;
        }
        std::string_view riga = resto.substr(0, a_capo);
        letto_ += a_capo + 1;
        // An overlong line can also arrive complete. Dropping it does not mark the frame as bad,
        // but if it was a "g" or "c" line the counts in chiudi_frame no longer agree.
        if (riga.size() > LUNG_MAX_RIGA_FEED) {
            if (!intestazione_vista_) return ferma(Esito::Estraneo);
            continue;
        }
        // Lets lines ended by CR LF match the same words as those ended by LF alone.
        if (!riga.empty() && riga.back() == '\r') riga.remove_suffix(1);
        Esito e = leggi_riga(riga);
        if (e != Esito::Niente) return e;
    }
}

LettoreFeed::Esito LettoreFeed::ferma(Esito e) {
    fermo_ = true;
    // This invalidates views into the buffer, among them the riga held by leggi_riga, so nothing
    // may read the line after this call.
    buffer_.clear();
    letto_ = 0;
    return e;
}

LettoreFeed::Esito LettoreFeed::leggi_riga(std::string_view riga) {
    if (!intestazione_vista_) {
        if (riga != FEED_INTESTAZIONE) return ferma(Esito::Estraneo);
        intestazione_vista_ = true;
        return Esito::Niente;
    }
    std::string_view resto = riga;
    std::string_view chiave = parola(resto);
    if (chiave == "rifiutato") {
        // The whole line is kept, its first word included, and copied before ferma clears the
        // buffer it lies in.
        motivo_.assign(riga);
        return ferma(Esito::Rifiutato);
    }
    if (chiave == "partita") {
        // A "partita" line inside an open frame drops the unfinished one and starts again, so a
        // lost "fine" costs one frame.
        inizia_frame(resto);
        return Esito::Niente;
    }
    if (!in_frame_) return Esito::Niente;  // a line outside a frame tells nothing
    if (chiave == "fine") return chiudi_frame();
    // After the first bad field the rest of the frame is skipped unread, and the next "partita"
    // line sets the flag anew.
    if (frame_valido_) frame_valido_ = leggi_campo(chiave, resto);
    return Esito::Niente;
}

void LettoreFeed::inizia_frame(std::string_view resto) {
    in_corso_ = Istantanea{};
    in_frame_ = true;
    // -1 means that the count has not been seen yet, which differs from an announced count of 0.
    // chiudi_frame wants both counts present.
    giocatori_attesi_ = -1;
    classifica_attese_ = -1;
    std::string_view partita = parola(resto);
    std::string_view secondi = parola(resto);
    std::string_view stato = parola(resto);
    // A line such as "partita 12 95 in_corso" passes; a fourth word leaves resto non-empty and
    // spoils the frame.
    frame_valido_ = numero(partita, 0L, MAX_NUMERO, in_corso_.partita) &&
                    numero(secondi, 0, std::numeric_limits<int>::max(), in_corso_.secondi) &&
                    stato_da_nome(stato, in_corso_.stato) && resto.empty();
}

LettoreFeed::Esito LettoreFeed::chiudi_frame() {
    in_frame_ = false;
    // The lists must be as long as announced, and a map is either absent or has all its rows in a
    // finished match. A finished match without a map is accepted.
    bool intero = frame_valido_ && giocatori_attesi_ >= 0 && classifica_attese_ >= 0 &&
                  in_corso_.giocatori.size() == static_cast<std::size_t>(giocatori_attesi_) &&
                  in_corso_.classifica.size() == static_cast<std::size_t>(classifica_attese_) &&
                  (in_corso_.mappa.empty() || in_corso_.mappa.size() == static_cast<std::size_t>(RIGHE)) &&
                  (in_corso_.mappa.empty() || in_corso_.stato == StatoPartita::Finita);
    // A broken frame is passed over in silence: ultima_ still holds the last whole one.
    if (!intero) return Esito::Niente;
    ultima_ = std::move(in_corso_);
    in_corso_ = Istantanea{};
    return Esito::Frame;
}

// A "g" line, or the "assente" line that may follow it.
bool LettoreFeed::leggi_giocatore(std::string_view chiave, std::string_view resto) {
    if (chiave == "g") {
        if (giocatori_attesi_ < 0 || in_corso_.giocatori.size() >= static_cast<std::size_t>(giocatori_attesi_))
            return false;
        GiocatoreFeed g;
        // The || operators fix the order in which parola takes the words. What remains is the
        // nickname, spaces included: "g 3 7 2 il gatto" gives row 3, column 7, 2 clues and "il
        // gatto".
        if (!numero(parola(resto), 0, RIGHE - 1, g.riga) || !numero(parola(resto), 0, COLONNE - 1, g.colonna) ||
            !numero(parola(resto), 0, std::numeric_limits<int>::max(), g.indizi) || resto.empty())
            return false;
        g.nick.assign(resto);
        in_corso_.giocatori.push_back(std::move(g));
        return true;
    }
    // "assente" says of the player of the "g" line just before it that it is away.
    if (in_corso_.giocatori.empty() || in_corso_.giocatori.back().assente >= 0) return false;
    // Takes all of resto as the number, so an extra word after it is refused.
    return numero(resto, 0, std::numeric_limits<int>::max(), in_corso_.giocatori.back().assente);
}

// A false return spoils the whole frame. Lines that may come once are refused the second time,
// since a later value would silently replace the first.
bool LettoreFeed::leggi_campo(std::string_view chiave, std::string_view resto) {
    if (chiave == "giocatori") {
        if (giocatori_attesi_ >= 0) return false;
        std::size_t k = 0;
        // The bound on the count also bounds the memory, as leggi_giocatore accepts no more
        // players than announced.
        if (!numero(resto, std::size_t{0}, MAX_GIOCATORI_FEED, k)) return false;
        giocatori_attesi_ = static_cast<long>(k);
        return true;
    }
    if (chiave == "g" || chiave == "assente") return leggi_giocatore(chiave, resto);
    if (chiave == "avvio") {
        // avvio_valido refuses an empty word, so a non-empty avvio is proof that the line was
        // already seen.
        if (!in_corso_.avvio.empty() || !avvio_valido(resto)) return false;
        in_corso_.avvio.assign(resto);
        return true;
    }
    if (chiave == "esito") {
        if (in_corso_.esito) return false;
        EsitoFeed e;
        if (!numero(parola(resto), 0L, MAX_NUMERO, e.partita) || !modo_da_nome(parola(resto), e.modo)) return false;
        if (!numero(parola(resto), 0, std::numeric_limits<int>::max(), e.indizi)) return false;
        // Refuses both mismatches: "nessuno" followed by a name, and "tesoro" or "tempo" without
        // one.
        if ((e.modo == Modo::Nessuno) != resto.empty()) return false;
        e.vincitore.assign(resto);
        in_corso_.esito = std::move(e);
        return true;
    }
    if (chiave == "mappa") {
        if (in_corso_.mappa.size() >= static_cast<std::size_t>(RIGHE) || !riga_di_mappa(resto)) return false;
        in_corso_.mappa.emplace_back(resto);
        return true;
    }
    if (chiave == "classifica") {
        if (classifica_attese_ >= 0) return false;
        std::size_t k = 0;
        if (!numero(parola(resto), std::size_t{0}, FEED_MAX_CLASSIFICA, k)) return false;
        if (!numero(resto, 0L, MAX_NUMERO, in_corso_.nicknames_in_classifica)) return false;
        classifica_attese_ = static_cast<long>(k);
        return true;
    }
    if (chiave == "c") {
        // An entry before the "classifica" line, or one beyond its count, is refused here; too few
        // are noticed in chiudi_frame.
        if (classifica_attese_ < 0 || in_corso_.classifica.size() >= static_cast<std::size_t>(classifica_attese_))
            return false;
        VoceClassifica v;
        if (!numero(parola(resto), 0L, MAX_NUMERO, v.tesoro) || !numero(parola(resto), 0L, MAX_NUMERO, v.tempo) ||
            resto.empty())
            return false;
        v.nick.assign(resto);
        in_corso_.classifica.push_back(std::move(v));
        return true;
    }
    // True rather than false, so that a server may add new kinds of line without making its frames
    // unreadable here.
    return true;  // a line this reader does not know
}

}  // namespace protocol
