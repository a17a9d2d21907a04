/*
 * Turns the state into a grid of coloured cells, ready to be copied to a terminal. componiSchermo
 * picks the composer for the current phase; the composers place text at fixed rows and columns and
 * write through Griglia::scrivi, which does the clipping and the UTF-8 splitting. Later writes
 * replace earlier ones, so the order of calls decides what lies on top. scrivi returns the next
 * free column, which lets pieces of different colours be chained on one row.
 */
#include "screen_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "protocol.h"
#include "rivedi.h"
#include "rules_screen.h"
#include "storico_screen.h"
#include "watch_screen.h"

namespace tesoro {

namespace {

// The blank that Griglia::cella returns for positions outside the grid; being static, it can be
// handed out by reference.
const Cella kFuori{};

// Length of the UTF-8 sequence that starts with byte b (1 for a stray byte).
std::size_t lunghezzaUtf8(unsigned char b) {
    // The lead byte alone decides: 0xC3, which opens "ù", gives 2. Continuation bytes (0x80 to
    // 0xBF) and 0xF8 upwards give 1, and scrivi then shows them as "?".
    if (b >= 0xF0 && b < 0xF8) return 4;
    if (b >= 0xE0) return b < 0xF0 ? 3 : 1;
    if (b >= 0xC0) return 2;
    return 1;
}

// ---- Menu and account screens ---------------------------------------------

void componiMenu(Griglia& g, const Stato& s) {
    g.scrivi(1, 2, "PROGETTO KESTRO ANNO 2015/2016", Colore::Verde);
    g.scrivi(2, 2, "Caccia al tesoro multigiocatore nel terminale");
    g.scrivi(4, 2, "************************");
    g.scrivi(5, 2, "*   A) New Account     *");
    g.scrivi(6, 2, "*   B) Login           *");
    g.scrivi(7, 2, "*   C) Exit            *");
    g.scrivi(8, 2, "************************");
    g.scrivi(9, 2, "G) Guarda la partita   V) Classifica   P) Partite registrate   ?) Regole");
    // The m key is offered only when mondo is set, both here and in the key line below.
    if (!s.mondo.empty()) g.scrivi(10, 2, "M) Torna ai mondi   (mondo: " + s.mondo + ")");
    // Long outcomes (a registration's) wrap onto a second line rather than being cut.
    scriviACapo(g, 11, 2, s.esito.testo, s.esito.colore, 2);
    scriviStato(g, s,
                s.mondo.empty() ? "a) nuovo account  b) login  g) guarda  v) classifica  ?) regole  c) esci"
                                : "a) account  b) login  g) guarda  v) classifica  m) mondi  ?) regole  c) esci");
}

void componiCampi(Griglia& g, const Stato& s) {
    const bool login = s.modulo == Modulo::Login;
    g.scrivi(1, 2, login ? "Inserire Nickname e Password Per Il Login" : "Inserire Nickname e Password", Colore::Blu);
    int dopo = g.scrivi(3, 2, "Nickname : ");
    dopo = g.scrivi(3, dopo, s.nickname);
    // The underscore marks the field being typed in. It goes away in Fase::Attesa, when only the
    // wait for the server is shown.
    if (s.fase == Fase::Campi && s.campo == 0) g.scrivi(3, dopo, "_");
    // The password is never drawn, not even as one mark per character.
    dopo = g.scrivi(5, 2, "Password : ");
    if (s.fase == Fase::Campi && s.campo == 1) g.scrivi(5, dopo, "_");
    scriviACapo(g, 7, 2, s.esito.testo, s.esito.colore, 2);
    if (s.fase == Fase::Attesa) {
        scriviStato(g, s, "In attesa della risposta del server...");
    } else {
        scriviStato(g, s, "Invio) conferma   Backspace) cancella   Esc) torna al menu");
    }
}

// ---- Game screen ------------------------------------------------------------

void componiMappa(Griglia& g, const Stato& s) {
    componiMappaVuota(g);
    for (int r = 0; r < protocol::RIGHE; ++r) {
        for (int c = 0; c < protocol::COLONNE; ++c) {
            const Cella glifo = glifoMappa(s.mappa[r][c]);
            g.scrivi(MAPPA_RIGA + r, MAPPA_COLONNA + 2 * c, glifo.testo, glifo.colore);
        }
    }
    // The others, where the players list puts them; never over the player's own cell.
    const Cella altro = glifoAltroGiocatore();
    for (const GiocatoreInfo& o : s.giocatori) {
        // The player's own entry is skipped, as the map already holds that cell. A position
        // outside the map would be drawn over the frame or the panel.
        if (o.nick == s.nickname || !protocol::dentro_mappa(o.riga, o.colonna)) continue;
        if (o.riga == s.i && o.colonna == s.j) continue;
        g.scrivi(MAPPA_RIGA + o.riga, MAPPA_COLONNA + 2 * o.colonna, altro.testo, altro.colore);
    }
}

// Called with r = 5, the list fills rows 6 to 13 at most and stays clear of the clue heading on
// row 15.
constexpr int MAX_RIGHE_GIOCATORI = 8;

void componiGiocatori(Griglia& g, const Stato& s, int r) {
    const int c = PANNELLO_COLONNA;
    g.scrivi(r, c, "Giocatori (indizi, posizione):", Colore::Blu);
    int mostrati = 0;
    for (const GiocatoreInfo& o : s.giocatori) {
        // The last row becomes a count only when the list does not fit: 8 players are all shown, 9
        // give 7 names and "... e altri 2".
        if (mostrati == MAX_RIGHE_GIOCATORI - 1 && static_cast<int>(s.giocatori.size()) > MAX_RIGHE_GIOCATORI) {
            g.scrivi(r + 1 + mostrati, c, "... e altri " + std::to_string(s.giocatori.size() - mostrati));
            break;
        }
        char coda[32];
        snprintf(coda, sizeof coda, " %c [%d][%d]%s", o.punteggio, o.riga, o.colonna, o.assente ? " assente" : "");
        // The name gives way so that clues and position stay visible; the 2 is the "0 " or "@ "
        // before it. On 80 columns the tail " 2 [3][14]" takes 10, leaving 80 - 48 - 2 - 10 = 20
        // for the name.
        const int spazio = g.colonne() - c - 2 - static_cast<int>(strlen(coda));
        std::string nome = o.nick;
        if (spazio > 0 && static_cast<int>(nome.size()) > spazio) nome.resize(static_cast<std::size_t>(spazio));
        const bool io = o.nick == s.nickname;
        int dopo = g.scrivi(r + 1 + mostrati, c, io ? "0 " : "@ ", io ? Colore::Blu : Colore::Magenta);
        dopo = g.scrivi(r + 1 + mostrati, dopo, nome);
        g.scrivi(r + 1 + mostrati, dopo, coda);
        ++mostrati;
    }
}

void componiPannello(Griglia& g, const Stato& s) {
    const int c = PANNELLO_COLONNA;
    int dopo = g.scrivi(0, c, "Caccia al tesoro", Colore::Blu);
    g.scrivi(0, dopo, " - " + s.nickname);
    char riga[64];
    if (s.tempo >= protocol::DURATA_PARTITA && s.fase == Fase::Gioco) {
        // The clock has stopped; the match ends at the next move of anyone.
        g.scrivi(2, c, "Tempo scaduto", Colore::Rosso);
        g.scrivi(4, c, "Finisce alla prossima mossa", Colore::Rosso);
    } else {
        // A negative tempo has no time to show. Past the end of the match the difference would go
        // below zero in Fase::FinePartita, hence the floor at 0.
        if (s.tempo < 0) snprintf(riga, sizeof riga, "Tempo rimasto: --");
        else snprintf(riga, sizeof riga, "Tempo rimasto: %d s", std::max(0, protocol::DURATA_PARTITA - s.tempo));
        g.scrivi(2, c, riga, Colore::Giallo);
    }
    snprintf(riga, sizeof riga, "Ti trovi in Posizione [%d][%d]", s.i, s.j);
    g.scrivi(3, c, riga, Colore::Giallo);
    componiGiocatori(g, s, 5);
    g.scrivi(15, c, "Ultimo indizio:", Colore::Blu);
    // Two rows for the clue (16 and 17) and three for the notice (19 to 21) keep both off the
    // status line, even on 24 rows.
    scriviACapo(g, 16, c, s.ultimoIndizio, Colore::Verde, 2);
    scriviACapo(g, 19, c, s.avviso.testo, s.avviso.colore, 3);
}

void componiBanner(Griglia& g, const Stato& s) {
    if (s.banner.testo.empty()) return;
    // Measured in bytes, which are never fewer than the characters, so the text fits inside the
    // frame.
    const int larghezza = std::max<int>(29, static_cast<int>(s.banner.testo.size()) + 4);
    const int r = MAPPA_RIGA + 7;
    // Each map cell takes two screen columns, so MAPPA_COLONNA + COLONNE is the middle of the map;
    // half the width to its left centres the box.
    const int c = std::max(0, MAPPA_COLONNA + protocol::COLONNE - larghezza / 2);
    const std::string pieno(static_cast<std::size_t>(larghezza), '*');
    const std::string vuoto = "*" + std::string(static_cast<std::size_t>(larghezza - 2), ' ') + "*";
    g.scrivi(r, c, pieno, s.banner.colore);
    g.scrivi(r + 1, c, vuoto, s.banner.colore);
    g.scrivi(r + 2, c, vuoto, s.banner.colore);
    g.scrivi(r + 3, c, vuoto, s.banner.colore);
    g.scrivi(r + 4, c, pieno, s.banner.colore);
    // Centred on the middle row; counted in characters, not bytes.
    std::size_t caratteri = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted: "più" is 4 bytes but 3
    // characters. In a box of 29, a text of 11 starts 9 columns in.
    for (unsigned char b : s.banner.testo) caratteri += (b & 0xC0) != 0x80;
    g.scrivi(r + 2, c + (larghezza - static_cast<int>(caratteri)) / 2, s.banner.testo, s.banner.colore);
}

void componiStato(Griglia& g, const Stato& s) {
    const char* tasti = s.fase == Fase::FinePartita ? "In attesa della prossima partita...   c) menu   ?) regole"
                                                    : "w a s d, frecce, h j k l, z q) muovi   c) menu   ?) regole";
    scriviStato(g, s, tasti);
}

void componiGioco(Griglia& g, const Stato& s) {
    componiMappa(g, s);
    componiPannello(g, s);
    // After the map and the panel, since it is drawn over them.
    componiBanner(g, s);
    componiStato(g, s);
}

void componiTroppoPiccolo(Griglia& g) {
    char testo[96];
    snprintf(testo, sizeof testo, "Terminale troppo piccolo: servono almeno %dx%d (ora %dx%d)", COLONNE_MINIME,
             RIGHE_MINIME, g.colonne(), g.righe());
    // The message is plain ASCII, so its bytes equal its columns.
    const int lunghezza = static_cast<int>(strlen(testo));
    g.scrivi(g.righe() / 2, std::max(0, (g.colonne() - lunghezza) / 2), testo, Colore::Giallo);
}

}  // namespace

// Negative sizes become 0. celle_ is declared after the two sizes and is built from them already
// clamped.
Griglia::Griglia(int righe, int colonne)
    : righe_(std::max(0, righe)), colonne_(std::max(0, colonne)),
      celle_(static_cast<std::size_t>(righe_) * static_cast<std::size_t>(colonne_)) {}

const Cella& Griglia::cella(int r, int c) const {
    if (r < 0 || r >= righe_ || c < 0 || c >= colonne_) return kFuori;
    // Cells are stored row by row: with 80 columns, (2, 5) is at 165.
    return celle_[static_cast<std::size_t>(r) * static_cast<std::size_t>(colonne_) + static_cast<std::size_t>(c)];
}

std::string Griglia::riga(int r) const {
    std::string testo;
    for (int c = 0; c < colonne_; ++c) testo += cella(r, c).testo;
    return testo;
}

int Griglia::scrivi(int r, int c, const std::string& testo, Colore colore) {
    // Nothing is written off the grid, and the column comes back unchanged.
    if (r < 0 || r >= righe_) return c;
    std::size_t k = 0;
    while (k < testo.size()) {
        const unsigned char b = static_cast<unsigned char>(testo[k]);
        std::size_t n = lunghezzaUtf8(b);
        // A sequence cut off by the end of the text is taken as a single byte, which keeps the
        // copy below inside the string and shows "?".
        if (k + n > testo.size()) n = 1;
        if (c >= colonne_) return c;
        // Characters left of the grid are skipped but still counted, so a text starting at -2
        // shows from its third character.
        if (c >= 0) {
            Cella& cella =
                celle_[static_cast<std::size_t>(r) * static_cast<std::size_t>(colonne_) + static_cast<std::size_t>(c)];
            // Cleared first, so a shorter character leaves no bytes of the old one behind. Four
            // bytes at most leave room for the closing zero.
            std::memset(cella.testo, 0, sizeof cella.testo);
            if (b < 0x20 || b == 0x7F || (n == 1 && b >= 0x80)) {
                cella.testo[0] = '?';
            } else {
                std::memcpy(cella.testo, testo.data() + k, n);
            }
            cella.colore = colore;
        }
        k += n;
        ++c;
    }
    return c;
}

int scriviACapo(Griglia& g, int r, int c, const std::string& testo, Colore colore, int n) {
    // At least 1, so each turn of the loop removes something even when c is past the right edge.
    const int larghezza = std::max(1, g.colonne() - c);
    std::string resto = testo;
    while (!resto.empty() && resto.back() == '\n') resto.pop_back();
    int usate = 0;
    while (!resto.empty() && usate < n) {
        std::size_t taglio = resto.size();
        if (static_cast<int>(taglio) > larghezza) {
            // A space exactly at larghezza counts too, as the line before it just fits. With width
            // 10, "caccia al tesoro" breaks at 9 into "caccia al" and "tesoro". Without a usable
            // space the word is cut at the width. Lengths are in bytes, so accented lines may
            // break a little early but do not overflow.
            const std::size_t spazio = resto.rfind(' ', static_cast<std::size_t>(larghezza));
            taglio = (spazio == std::string::npos || spazio == 0) ? static_cast<std::size_t>(larghezza) : spazio;
        }
        g.scrivi(r + usate, c, resto.substr(0, taglio), colore);
        resto.erase(0, taglio);
        while (!resto.empty() && resto.front() == ' ') resto.erase(0, 1);
        ++usate;
    }
    // Whatever is left after n rows is dropped.
    return usate;
}

void scriviStato(Griglia& g, const Stato& s, const std::string& tasti) {
    int c = 0;
    // A network notice takes precedence over the late-server one. The keys follow after three
    // blanks and are cut at the right edge if the row is too short.
    if (!s.rete.testo.empty()) c = g.scrivi(g.righe() - 1, 0, s.rete.testo, s.rete.colore) + 3;
    else if (s.nonRisponde) c = g.scrivi(g.righe() - 1, 0, "Il server non risponde…", Colore::Rosso) + 3;
    g.scrivi(g.righe() - 1, c, tasti);
}

void componiMappaVuota(Griglia& g) {
    for (int c = 0; c < protocol::COLONNE; c += 5) g.scrivi(0, MAPPA_COLONNA + 2 * c, std::to_string(c));
    // The corners stand at columns 3 and MAPPA_COLONNA + 2 * COLONNE, in line with the bars that
    // the row labels and the right edge draw below.
    const std::string bordo = "   +" + std::string(2 * protocol::COLONNE + 1, '-') + "+";
    g.scrivi(MAPPA_RIGA - 1, 0, bordo);
    g.scrivi(MAPPA_RIGA + protocol::RIGHE, 0, bordo);
    for (int r = 0; r < protocol::RIGHE; ++r) {
        char etichetta[8];
        snprintf(etichetta, sizeof etichetta, "%2d |", r);
        g.scrivi(MAPPA_RIGA + r, 0, etichetta);
        g.scrivi(MAPPA_RIGA + r, MAPPA_COLONNA + 2 * protocol::COLONNE, "|");
    }
}

Cella glifoMappa(char cella) {
    Cella glifo;
    switch (cella) {
        case protocol::CELLA_GIOCATORE:
            glifo.testo[0] = '0';
            glifo.colore = Colore::Blu;
            break;
        case protocol::CELLA_OSTACOLO:
            glifo.testo[0] = '#';
            glifo.colore = Colore::Rosso;
            break;
        case protocol::CELLA_INDIZIO_LEGGIBILE:
            glifo.testo[0] = '?';
            glifo.colore = Colore::Verde;
            break;
        default: {
            const unsigned char b = static_cast<unsigned char>(cella);
            // Control bytes and those outside ASCII become "?", since one such byte alone is no
            // printable character.
            glifo.testo[0] = (b < 0x20 || b >= 0x7F) ? '?' : cella;
            break;
        }
    }
    return glifo;
}

Cella glifoAltroGiocatore() {
    Cella glifo;
    glifo.testo[0] = '@';
    glifo.colore = Colore::Magenta;
    return glifo;
}

Griglia componiSchermo(const Stato& stato, int righe, int colonne) {
    Griglia g(righe, colonne);
    // Checked before all else: the composers use fixed positions that need the minimum size.
    if (righe < RIGHE_MINIME || colonne < COLONNE_MINIME) {
        componiTroppoPiccolo(g);
        return g;
    }
    // Ahead of the phase, so the rules cover whichever screen is current.
    if (stato.regole) {
        componiRegole(g, stato);
        return g;
    }
    // Without a loaded replay, Fase::Rivedi falls through to the switch and shows the list of
    // recorded matches.
    if (stato.fase == Fase::Rivedi && stato.rivista) return componiRivedi(*stato.rivista, righe, colonne);
    switch (stato.fase) {
        case Fase::Menu: componiMenu(g, stato); break;
        case Fase::Guarda: componiGuarda(g, stato); break;
        case Fase::Classifica: componiClassifica(g, stato); break;
        case Fase::Partite:
        case Fase::Rivedi: componiStorico(g, stato); break;
        case Fase::Campi:
        case Fase::Attesa: componiCampi(g, stato); break;
        case Fase::Gioco:
        case Fase::FinePartita: componiGioco(g, stato); break;
    }
    return g;
}

}  // namespace tesoro
