#include "storico.h"

#include <array>

namespace classifica {

namespace {

// Does riga match formato, where "%s" stands for any run of bytes and "%d"
// for a decimal integer? *primo gets the text of the first "%s".
bool combacia(std::string_view formato, std::string_view riga, std::string_view* primo) {
    std::size_t segnaposto = formato.find('%');
    if (segnaposto == std::string_view::npos) return formato == riga;
    std::string_view letterale = formato.substr(0, segnaposto);
    if (riga.substr(0, letterale.size()) != letterale) return false;
    riga.remove_prefix(letterale.size());
    char tipo = segnaposto + 1 < formato.size() ? formato[segnaposto + 1] : '\0';
    std::string_view resto = formato.substr(segnaposto + 2);
    if (tipo == 'd') {
        std::size_t k = riga.substr(0, 1) == "-" ? 1 : 0;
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

constexpr std::string_view VITTORIA = "L'utente %s ha vinto la partita!";
constexpr std::string_view NUOVA_MAPPA = "Nuova mappa generata in data %s";

// Every other line the server writes to its log, fatal messages included.
constexpr std::array<std::string_view, 26> NOTE = {
    "The server is up on %s port Date: %s",
    "Nuova Connessione Da : (%s,%d)",
    "Nuovo utente registrato con %s in data : %s",
    "Impossibile registrare l'utente con %s in data : %s",
    "Impossibile effettuare il login l'utente \xc3\xa8 gia loggato con %s in data : %s",
    "L'utente %s si e' connesso in data : %s",
    "Utente non loggato disconnesso in Data %s",
    "Utente non loggato disconnesso in maniera anomala in Data %s",
    "Errore di comunicazione con client in Data %s",
    "Utente %s Disconnesso in Data %s",
    "Login fallito da %s in data : %s con %s",
    "Login rifiutato senza verifica, password in utenti.txt di metodo o costo non ammesso in data : %s con %s",
    "Troppe richieste in attesa: login di %s rifiutato in data : %s",
    "Richieste frenate dall'indirizzo %s : %d nell'ultimo minuto in data : %s",
    "Connessione (%s,%d) chiusa per fare posto a nuovi giocatori in data : %s",
    "Errore Permessi FILE",
    "Errore Inserire La Porta : Man D'Uso  ./server 5xxx",
    "Socket",
    "Unable to bind",
    "Listen",
    "Connessione refused",
    "pthread_create() failed",
    "Errore read",
    "Errore Thread",
    "Errore write",
    "Permessi Write",
};

constexpr std::size_t LATO = 20;  // cells in a row of the map

bool riga_di_trattini(std::string_view riga) { return riga == std::string_view("---------------------"); }

// A row of a map dump: 20 cell codes between two "|".
bool riga_di_mappa(std::string_view riga) {
    if (riga.size() != LATO + 2 || riga.front() != '|' || riga.back() != '|') return false;
    for (char c : riga.substr(1, LATO)) {
        bool cella = c == ' ' || c == '#' || c == '@' || c == 'O' || (c >= '0' && c <= '3');
        if (!cella) return false;
    }
    return true;
}

}  // namespace

TipoRiga tipo_di_riga(std::string_view riga, std::string* vincitore) {
    std::string_view nome;
    // A victory line ends with the fixed text, while a login line ends with
    // its timestamp: whatever a nickname holds, the two cannot be mistaken.
    if (combacia(VITTORIA, riga, &nome) && !nome.empty()) {
        if (vincitore) vincitore->assign(nome);
        return TipoRiga::Vittoria;
    }
    if (combacia(NUOVA_MAPPA, riga, nullptr)) return TipoRiga::NuovaMappa;
    if (riga_di_trattini(riga) || riga_di_mappa(riga)) return TipoRiga::Nota;
    for (std::string_view formato : NOTE)
        if (combacia(formato, riga, nullptr)) return TipoRiga::Nota;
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
    std::string vincitore;
    switch (tipo_di_riga(testo, &vincitore)) {
        case TipoRiga::NuovaMappa: ++partite; break;
        case TipoRiga::Vittoria:
            ++vittorie;
            ++vittorie_di[vincitore];
            break;
        case TipoRiga::Nota: break;
        case TipoRiga::Ignota: ++righe_ignorate; break;
    }
}

}  // namespace classifica
