#include "storico.h"

#include <array>

#include "formati.h"
#include "nomi.h"

namespace storico {

namespace {

// Does riga match formato, where "%s" stands for any run of bytes, "%d" for
// a decimal integer and "%u" for one without a sign? *primo gets the text of
// the first "%s".
bool combacia(std::string_view formato, std::string_view riga, std::string_view* primo) {
    std::size_t segnaposto = formato.find('%');
    if (segnaposto == std::string_view::npos) return formato == riga;
    std::string_view letterale = formato.substr(0, segnaposto);
    if (riga.substr(0, letterale.size()) != letterale) return false;
    riga.remove_prefix(letterale.size());
    char tipo = segnaposto + 1 < formato.size() ? formato[segnaposto + 1] : '\0';
    std::string_view resto = formato.substr(segnaposto + 2);
    if (tipo == 'd' || tipo == 'u') {
        std::size_t k = tipo == 'd' && riga.substr(0, 1) == "-" ? 1 : 0;
        std::size_t cifre = 0;
        while (k < riga.size() && riga[k] >= '0' && riga[k] <= '9') ++k, ++cifre;
        return cifre > 0 && combacia(resto, riga.substr(k), nullptr);
    }
    if (tipo != 's') return false;
    // Each place where the text after "%s" could begin, first to last.
    std::size_t fine_letterale = resto.find('%');
    std::string_view seguito = resto.substr(0, fine_letterale);
    if (seguito.empty()) {
        if (primo) *primo = riga;
        return true;  // "%s" at the end of the format takes the rest
    }
    for (std::size_t da = riga.find(seguito); da != std::string_view::npos; da = riga.find(seguito, da + 1)) {
        if (combacia(resto, riga.substr(da), nullptr)) {
            if (primo) *primo = riga.substr(0, da);
            return true;
        }
    }
    return false;
}

// A format as a line of the log holds it: without its "\n".
constexpr std::string_view riga_di(std::string_view formato) {
    if (!formato.empty() && formato.back() == '\n') formato.remove_suffix(1);
    return formato;
}

constexpr std::string_view RIGA_VITTORIA = riga_di(VITTORIA);
constexpr std::string_view RIGA_AVVIO = riga_di(AVVIO);
constexpr std::string_view RIGA_NUOVA_MAPPA = riga_di(NUOVA_MAPPA);
constexpr std::string_view RIGA_TRATTINI = riga_di(TRATTINI_MAPPA);

// Lines that servers of older versions wrote and this one no longer does:
// an old log still holds them.
constexpr std::array<std::string_view, 4> RIGHE_DI_UN_TEMPO = {
    "pthread_create() failed",
    "Errore read",
    "Errore Thread",
    "Errore write",
};

// The lines of the kind that says nothing about the matches, as the log
// holds them: every format but the victories and the new map, whose kinds
// are their own (a line that only looks like one of them, a victory with no
// nickname, is no note), made once when the program is built.
struct Note {
    std::array<std::string_view, std::size(TUTTE_LE_RIGHE)> righe{};
    std::size_t quante = 0;
};
constexpr Note NOTE = [] {
    Note n;
    for (std::string_view formato : TUTTE_LE_RIGHE) {
        const std::string_view r = riga_di(formato);
        if (r == RIGA_VITTORIA || r == riga_di(VITTORIA_TEMPO) || r == RIGA_NUOVA_MAPPA) continue;
        n.righe[n.quante++] = r;
    }
    return n;
}();

bool nota(std::string_view riga) {
    for (std::size_t i = 0; i < NOTE.quante; ++i)
        if (combacia(NOTE.righe[i], riga, nullptr)) return true;
    for (std::string_view vecchia : RIGHE_DI_UN_TEMPO)
        if (vecchia == riga) return true;
    return false;
}

constexpr std::size_t LATO = 20;  // cells in a row of the map

// A row of a map dump: 20 cell codes between two "|".
bool riga_di_mappa(std::string_view riga) {
    if (riga.size() != LATO + 2 || riga.front() != '|' || riga.back() != '|') return false;
    for (char c : riga.substr(1, LATO)) {
        bool cella = c == ' ' || c == '#' || c == '@' || c == 'O' || (c >= '0' && c <= '3');
        if (!cella) return false;
    }
    return true;
}

// The time-out victory: "Tempo scaduto in data : DATA, l'utente NICK ha vinto
// la partita con N indizi!". The timestamp is the server's and holds no
// ", l'utente ", so it ends at the first one; the nickname ends at the last
// " ha vinto la partita con ", after which only the server's number and
// " indizi!" may follow.
bool vittoria_tempo(std::string_view riga, Dettagli& d) {
    static constexpr auto PEZZI = letterali<4>(VITTORIA_TEMPO);
    constexpr std::string_view INIZIO = PEZZI[0], UTENTE = PEZZI[1], VINTO = PEZZI[2], FINE = PEZZI[3];
    if (riga.substr(0, INIZIO.size()) != INIZIO) return false;
    riga.remove_prefix(INIZIO.size());
    std::size_t utente = riga.find(UTENTE);
    if (utente == std::string_view::npos || utente == 0) return false;
    std::string_view data = riga.substr(0, utente);
    riga.remove_prefix(utente + UTENTE.size());
    if (riga.size() < FINE.size() || riga.substr(riga.size() - FINE.size()) != FINE) return false;
    riga.remove_suffix(FINE.size());
    std::size_t vinto = riga.rfind(VINTO);
    if (vinto == std::string_view::npos || vinto == 0) return false;
    std::string_view cifre = riga.substr(vinto + VINTO.size());
    if (cifre.empty() || cifre.size() > 4) return false;
    int indizi = 0;
    for (char c : cifre) {
        if (c < '0' || c > '9') return false;
        indizi = indizi * 10 + (c - '0');
    }
    d.vincitore = nome_dal_log(riga.substr(0, vinto));
    d.indizi = indizi;
    d.data.assign(data);
    return true;
}

}  // namespace

TipoRiga tipo_di_riga(std::string_view riga, std::string* vincitore) {
    Dettagli d;
    TipoRiga tipo = tipo_di_riga(riga, d);
    if (vincitore && (tipo == TipoRiga::Vittoria || tipo == TipoRiga::VittoriaTempo)) *vincitore = d.vincitore;
    return tipo;
}

TipoRiga tipo_di_riga(std::string_view riga, Dettagli& d) {
    std::string_view nome;
    // A victory line ends with the fixed text, while a login line ends with
    // its timestamp: whatever a nickname holds, the two cannot be mistaken.
    if (combacia(RIGA_VITTORIA, riga, &nome) && !nome.empty()) {
        d.vincitore = nome_dal_log(nome);
        d.indizi = -1;
        return TipoRiga::Vittoria;
    }
    if (vittoria_tempo(riga, d)) return TipoRiga::VittoriaTempo;
    if (combacia(RIGA_NUOVA_MAPPA, riga, &nome)) {
        d.data.assign(nome);
        return TipoRiga::NuovaMappa;
    }
    // A map dump's 22 lines are most of a log: they are looked at first.
    if (riga == RIGA_TRATTINI || riga_di_mappa(riga) || nota(riga)) return TipoRiga::Nota;
    return TipoRiga::Ignota;
}

void Storico::aggiungi(const Riga& riga) {
    ++righe;
    if (riga.troppo_lunga || riga.interrotta) {
        ++righe_ignorate;
        return;
    }
    std::string_view testo = riga.testo;
    if (!testo.empty() && testo.back() == '\r') testo.remove_suffix(1);
    Dettagli d;
    const TipoRiga tipo = tipo_di_riga(testo, d);
    // A start of the server numbers its matches from 1 again.
    if (tipo == TipoRiga::Nota && combacia(RIGA_AVVIO, testo, nullptr)) mappe_dall_avvio_ = 0;
    switch (tipo) {
        case TipoRiga::NuovaMappa:
            ++partite;
            ++mappe_dall_avvio_;
            data_mappa_ = std::move(d.data);
            break;
        case TipoRiga::Vittoria: conta_vittoria(ModoVittoria::Tesoro, d); break;
        case TipoRiga::VittoriaTempo: conta_vittoria(ModoVittoria::Tempo, d); break;
        case TipoRiga::Nota: break;
        case TipoRiga::Ignota: ++righe_ignorate; break;
    }
}

void Storico::conta_vittoria(ModoVittoria modo, const Dettagli& d) {
    ++vittorie;
    ++vittorie_di[d.vincitore];
    if (modo == ModoVittoria::Tempo) {
        ++vittorie_tempo;
        ++vittorie_tempo_di[d.vincitore];
    } else {
        ++vittorie_tesoro_di[d.vincitore];
    }
    if (su_partita) su_partita(PartitaChiusa{data_mappa_, mappe_dall_avvio_, modo, d.vincitore, d.indizi});
}

}  // namespace storico
