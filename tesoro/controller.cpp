#include "controller.h"

#include <algorithm>
#include <cstring>

#include "gettoni.h"
#include "keys.h"
#include "messaggi.h"
#include "protocol.h"
#include "rivedi.h"
#include "storico_partite.h"
#include "users_info.h"
#include "watch.h"

namespace tesoro {

namespace {

// How long a clue's banner stays up.
constexpr std::chrono::seconds DURATA_BANNER_INDIZIO{3};
// How long a registration reply "y" waits for a second byte, which shows that
// the first one was the next-match signal left over from a match left late.
constexpr std::chrono::seconds ATTESA_SECONDA_RISPOSTA{2};
// How long after a players list its tail may still come, in pieces; nothing
// is sent meanwhile.
constexpr std::chrono::milliseconds CODA_INFO{30};
constexpr std::size_t INFO_IN_PEZZI = 512;
// A users-info text this long may have been cut by the server, so a nickname
// missing from it says nothing.
constexpr std::size_t INFO_FORSE_TAGLIATA = protocol::LUNG_INFO_UTENTI - 600;

const Avviso kNessuno{};

}  // namespace

// ---- Keys -------------------------------------------------------------------

void Controllore::tasto(int k, Orologio::time_point ora) {
    if (perso_ || fine_ != Fine::Nessuna || soloRidimensionamento(k)) return;
    // Any key leaves the rules; the key does nothing else.
    if (stato_.regole) {
        stato_.regole = false;
        return;
    }
    if (k == TASTO_REGOLE && stato_.fase != Fase::Campi && stato_.fase != Fase::Attesa) {
        stato_.regole = true;
        return;
    }
    switch (stato_.fase) {
        case Fase::Menu:
            if (sceltaDiMenu(k) == 'g' || sceltaDiMenu(k) == 'v') {
                osserva(sceltaDiMenu(k) == 'g' ? Fase::Guarda : Fase::Classifica, ora);
            } else if (sceltaDiMenu(k) == 'p') {
                apriPartite(Fase::Menu);
            } else {
                tastoMenu(k);
            }
            break;
        case Fase::Campi: tastoCampi(k); break;
        case Fase::Attesa: break;
        case Fase::Gioco: tastoGioco(k); break;
        case Fase::FinePartita:
            if (azioneDiGioco(k) == Azione::Menu) {
                tornaAlMenu_ = true;
                stato_.avviso = {"Dopo questa partita si torna al menu", Colore::Giallo};
            }
            break;
        case Fase::Guarda:
        case Fase::Classifica: tastoOsserva(k, ora); break;
        case Fase::Partite: tastoPartite(k, ora); break;
        case Fase::Rivedi: tastoRivista(k, ora); break;
    }
}

// ---- The recorded matches ---------------------------------------------------------

// Into the history, from the menu or the standings: its list is asked for.
void Controllore::apriPartite(Fase da) {
    primaDellePartite_ = da;
    stato_.esito = kNessuno;
    stato_.nonRisponde = false;
    apriStorico(stato_);
    chiediPartite(richiestaElenco());
}

void Controllore::chiediPartite(std::string richiesta) {
    testoPartite_ = std::move(richiesta);
    ++richiestaPartite_;
}

void Controllore::tastoPartite(int k, Orologio::time_point ora) {
    switch (tastoStorico(stato_, k)) {
        case AzioneStorico::Nessuna: break;
        case AzioneStorico::Rivedi: chiediPartite(richiestaScelta(stato_)); break;
        case AzioneStorico::Indietro:
            // Back to the standings, whose feed is asked for afresh, or to the menu.
            if (primaDellePartite_ == Fase::Classifica) osserva(Fase::Classifica, ora);
            else stato_.fase = Fase::Menu;
            break;
    }
}

// The replay's own keys, as tesoro --rivedi has them; leaving it is back to the history.
void Controllore::tastoRivista(int k, Orologio::time_point) {
    if (!stato_.rivista || !tastoRivedi(*stato_.rivista, k)) {
        stato_.rivista.reset();
        stato_.fase = Fase::Partite;
    }
}

void Controllore::rispostaPartite(const std::string& testo, Orologio::time_point ora) {
    if (!vuolePartite()) return;
    if (testoPartite_ == richiestaElenco()) {
        elencoArrivato(stato_, testo);
        return;
    }
    registrazioneArrivata(stato_, testo);
    ultimoPassoRivista_ = ora;
}

void Controllore::partitePerse(const std::string& perche) {
    if (vuolePartite()) storicoPerso(stato_, perche);
}

// Into the watch or standings screen from the menu: the feed is asked for afresh.
void Controllore::osserva(Fase fase, Orologio::time_point ora) {
    stato_.fase = fase;
    stato_.esito = kNessuno;
    stato_.feedVisto = false;
    stato_.feedAssente = false;
    stato_.glifi.clear();
    frameAtteso_ = ora;
    ++richiestaFeed_;
}

void Controllore::tastoOsserva(int k, Orologio::time_point) {
    if (tastoIndietro(k)) {
        stato_.fase = Fase::Menu;
        stato_.nonRisponde = false;
        return;
    }
    // Between the two screens the feed stays as it is.
    const char scelta = sceltaDiMenu(k);
    if (scelta == 'g') stato_.fase = Fase::Guarda;
    if (scelta == 'v') stato_.fase = Fase::Classifica;
    // The standings lead to the recorded matches.
    if (scelta == 'p' && stato_.fase == Fase::Classifica) apriPartite(Fase::Classifica);
}

void Controllore::tastoMenu(int k) {
    const char scelta = sceltaDiMenu(k);
    if (scelta == 'a' || scelta == 'b') {
        stato_.fase = Fase::Campi;
        stato_.modulo = scelta == 'a' ? Modulo::NuovoAccount : Modulo::Login;
        stato_.campo = 0;
        stato_.nickname.clear();
        stato_.password.clear();
        stato_.esito = kNessuno;
    } else if (scelta == 'c' || (scelta == 'm' && !stato_.mondo.empty())) {
        // Back to the world list, as out of the program, the server is told
        // with the exit request.
        const char uscita = protocol::USCITA;
        sessione_.invia(&uscita, 1);
        fine_ = scelta == 'c' ? Fine::Uscita : Fine::Mondi;
    }
}

void Controllore::tastoCampi(int k) {
    std::string& testo = stato_.campo == 0 ? stato_.nickname : stato_.password;
    switch (modificaCampo(testo, k, stato_.campo == 0)) {
        case EsitoCampo::Continua: break;
        case EsitoCampo::Annulla:
            stato_.fase = Fase::Menu;
            stato_.esito = kNessuno;
            stato_.password.clear();
            break;
        case EsitoCampo::Conferma:
            if (stato_.campo == 0) {
                if (!stato_.nickname.empty()) stato_.campo = 1;
                break;
            }
            stato_.fase = Fase::Attesa;
            stato_.esito = kNessuno;
            if (stato_.modulo == Modulo::NuovoAccount) {
                inviaCredenziali(protocol::REGISTRAZIONE);
                atteso_ = Atteso::Registrazione;
            } else {
                loginAutomatico_ = false;
                inviaLogin();
                atteso_ = Atteso::Login;
            }
            break;
    }
}

void Controllore::tastoGioco(int k) {
    const Azione azione = azioneDiGioco(k);
    if (azione == Azione::Menu) {
        abbandono_ = true;
        coda_.clear();
        return;
    }
    const char mossa = tastoDiMossa(azione);
    if (mossa != 0 && !abbandono_ && coda_.size() < MAX_TASTI_IN_CODA) coda_.push_back(mossa);
}

// ---- Sending ------------------------------------------------------------------

void Controllore::manda(const void* dati, std::size_t n) {
    inviatoAlle_ = Orologio::now();
    if (!sessione_.invia(dati, n)) serverAndato();
}

void Controllore::inviaCredenziali(char codice) {
    char richiesta[protocol::LUNG_RICHIESTA];
    const int n = protocol::scrivi_richiesta_sportello(richiesta, sizeof richiesta, codice, stato_.nickname.c_str(),
                                                       stato_.password.c_str());
    if (n < 0) {
        incomprensibile();
        return;
    }
    inviaRichiesta(richiesta, static_cast<std::size_t>(n));
}

// Every login is the device login: the credentials, then the token this
// device keeps for the account on this server (an empty line when it has
// none, or when the token would not fit in the request), so that a success
// brings the device its next token. Credentials too long for even the empty
// line go in the plain login, which brings no token.
void Controllore::inviaLogin() {
    std::string richiesta = protocol::richiesta_sportello(protocol::LOGIN_DISPOSITIVO, stato_.nickname,
                                                          stato_.password);
    const std::string gettone = gettoneSalvato(cartellaGettoni(), stato_.host, stato_.porta, stato_.nickname);
    if (richiesta.size() + gettone.size() + 1 < protocol::LUNG_RICHIESTA) richiesta += gettone;
    richiesta += '\n';
    gettoneAtteso_ = richiesta.size() < protocol::LUNG_RICHIESTA;
    if (!gettoneAtteso_) {
        inviaCredenziali(protocol::LOGIN);
        return;
    }
    inviaRichiesta(richiesta.data(), richiesta.size());
}

void Controllore::inviaRichiesta(const char* richiesta, std::size_t n) {
    // A next-match signal already here is the leftover; the reply is not here yet.
    if (yVagante_ && !sessione_.dati().empty() && sessione_.dati()[0] == protocol::PROSSIMA_PARTITA) {
        sessione_.dati().erase(0, 1);
        yVagante_ = false;
    }
    scadenzaVagante_ = Orologio::now() + ATTESA_SECONDA_RISPOSTA;
    manda(richiesta, n);
}

void Controllore::inviaMossa(char k) {
    const auto comando = protocol::comando(k, stato_.i, stato_.j);
    tastoInCorso_ = k;
    atteso_ = Atteso::Mossa;
    manda(comando.data(), comando.size());
}

// A move that cannot walk the player anywhere if the match is still on: off
// the edge or into an obstacle already met, when there is one.
char Controllore::mossaSonda() const {
    static constexpr char kTasti[] = {protocol::SU, protocol::SINISTRA, protocol::GIU, protocol::DESTRA};
    for (char k : kTasti) {
        int r = 0;
        int c = 0;
        protocol::cella_bersaglio(k, stato_.i, stato_.j, r, c);
        if (!protocol::dentro_mappa(r, c) || stato_.mappa[r][c] == protocol::CELLA_OSTACOLO) return k;
    }
    return protocol::SU;
}

void Controllore::passo(Orologio::time_point ora) {
    if (fine_ != Fine::Nessuna || perso_) return;
    if (rete_ != Rete::Collegata) {
        passoRiconnessione(ora);
        return;
    }
    if (!stato_.rete.testo.empty() && ora >= fineAvvisoRete_) stato_.rete = kNessuno;
    if (stato_.fase == Fase::Rivedi && stato_.rivista) {
        stato_.rivista->trascorre(std::chrono::duration<double>(ora - ultimoPassoRivista_).count());
        ultimoPassoRivista_ = ora;
    }
    passoInterno(ora);
    aggiornaRitardo(ora);
}

void Controllore::aggiornaRitardo(Orologio::time_point ora) {
    bool tardi = false;
    if (stato_.fase == Fase::Guarda || stato_.fase == Fase::Classifica) {
        tardi = !stato_.feedAssente && ora - frameAtteso_ > RITARDO_SEGNALATO;
    } else if (atteso_ != Atteso::Niente && atteso_ != Atteso::ProssimaPartita) {
        // The next-match signal waits for every player of the match: that is no lateness.
        tardi = ora - inviatoAlle_ > RITARDO_SEGNALATO;
    }
    stato_.nonRisponde = tardi && !perso_;
}

void Controllore::passoInterno(Orologio::time_point ora) {
    if (stato_.fase == Fase::Gioco && !stato_.banner.testo.empty() && ora >= scadenzaBanner_) {
        stato_.banner = kNessuno;
    }
    if (atteso_ == Atteso::Registrazione) consuma(ora);  // its wait for a second byte may be over
    if (stato_.fase != Fase::Gioco || atteso_ != Atteso::Niente) return;
    // The tail of a players list in pieces must not be taken for the next answer.
    if (ora < codaInfoFino_) return;
    const Richiesta r = scegliRichiesta(pianificatore_, abbandono_, !coda_.empty(), sonda_, ora);
    pianificatore_.inviata(r, ora);
    switch (r) {
        case Richiesta::Nessuna: break;
        case Richiesta::Abbandono: {
            const auto comando = protocol::comando(protocol::ESCI_DAL_GIOCO, stato_.i, stato_.j);
            abbandono_ = false;
            stato_.fase = Fase::Menu;
            stato_.esito = {"Stai per uscire dal gioco e tornare al menu iniziale", Colore::Giallo};
            // If the match was already over, the server answers with a next-match signal.
            yVagante_ = true;
            manda(comando.data(), comando.size());
            break;
        }
        case Richiesta::Mossa: {
            const char k = coda_.front();
            coda_.pop_front();
            inviaMossa(k);
            break;
        }
        case Richiesta::Sonda:
            sonda_ = false;
            inviaMossa(mossaSonda());
            break;
        case Richiesta::InfoUtenti: {
            const char richiesta = protocol::INFO_UTENTI;
            atteso_ = Atteso::InfoUtenti;
            manda(&richiesta, 1);
            break;
        }
        case Richiesta::Tempo: {
            const char richiesta = protocol::TEMPO;
            atteso_ = Atteso::Tempo;
            manda(&richiesta, 1);
            break;
        }
    }
}

Orologio::time_point Controllore::prossimaSveglia(Orologio::time_point ora) const {
    Orologio::time_point sveglia = ora + std::chrono::milliseconds(500);
    // Only what passo can act on counts, so the loop never wakes at once for nothing.
    if (perso_ || fine_ != Fine::Nessuna) return sveglia;
    if (rete_ != Rete::Collegata) {
        if (rete_ == Rete::Accesso && atteso_ == Atteso::Niente) sveglia = std::min(sveglia, loginAlle_);
        return std::max(std::min(sveglia, rinunciaAlle_), ora);
    }
    if (!stato_.rete.testo.empty()) sveglia = std::min(sveglia, fineAvvisoRete_);
    // A replay wakes for its next event, and often enough for its clock on the screen.
    if (stato_.fase == Fase::Rivedi && stato_.rivista) {
        const double secondi = std::clamp(stato_.rivista->secondiAlProssimo(), 0.0, 0.2);
        sveglia = std::min(sveglia, ora + std::chrono::milliseconds(static_cast<long>(secondi * 1000) + 1));
    }
    if (stato_.fase == Fase::Gioco && atteso_ == Atteso::Niente) {
        sveglia = std::min(sveglia, std::max(pianificatore_.prossimaScadenza(), codaInfoFino_));
    }
    if (!stato_.banner.testo.empty() && stato_.fase == Fase::Gioco) sveglia = std::min(sveglia, scadenzaBanner_);
    if (atteso_ == Atteso::Registrazione && yVagante_ && sessione_.dati().size() == 1) {
        sveglia = std::min(sveglia, scadenzaVagante_);
    }
    // The moment an answer becomes late, so that the status line says it then.
    if (!stato_.nonRisponde && atteso_ != Atteso::Niente && atteso_ != Atteso::ProssimaPartita) {
        sveglia = std::min(sveglia, inviatoAlle_ + RITARDO_SEGNALATO + std::chrono::milliseconds(1));
    }
    return std::max(sveglia, ora);
}

void Controllore::congeda(bool anomala) {
    if (stato_.fase == Fase::Gioco || stato_.fase == Fase::FinePartita) {
        const auto comando = protocol::comando(protocol::ESCI_DAL_GIOCO, stato_.i, stato_.j);
        sessione_.invia(comando.data(), comando.size());
    }
    const char notifica = anomala ? protocol::USCITA_ANOMALA : protocol::USCITA;
    sessione_.invia(&notifica, 1);
}

// ---- Answers ----------------------------------------------------------------

void Controllore::serverAndato() {
    if (perso_ || riprova()) return;
    offline();
}

void Controllore::offline() {
    perso_ = true;
    rete_ = Rete::Collegata;
    stato_.rete = kNessuno;
    atteso_ = Atteso::Niente;
    const Avviso offline{"Il server è andato OFFLINE", Colore::Rosso};
    stato_.esito = offline;
    stato_.avviso = offline;
    stato_.banner = offline;
}

// ---- Reconnecting -------------------------------------------------------------

// A connection lost in a match is looked for again, within the time the
// server keeps the player's place; the moves typed meanwhile are dropped,
// as they were meant for a map that may have changed. False when it is not
// to be looked for (not in a match, or the time is up): the server is gone.
bool Controllore::riprova() {
    const bool inPartita = stato_.fase == Fase::Gioco || rete_ != Rete::Collegata;
    if (!inPartita || stato_.nickname.empty() || fine_ != Fine::Nessuna) return false;
    const auto ora = Orologio::now();
    if (rete_ == Rete::Collegata) rinunciaAlle_ = ora + DURATA_RICONNESSIONE;
    if (ora >= rinunciaAlle_) return false;
    rete_ = Rete::Cerca;
    atteso_ = Atteso::Niente;
    sessione_.sostituisci(-1);
    coda_.clear();
    stato_.nonRisponde = false;
    stato_.rete = {"Connessione persa, riprovo…", Colore::Giallo};
    return true;
}

void Controllore::riconnesso(Orologio::time_point ora) {
    if (rete_ != Rete::Cerca) return;
    rete_ = Rete::Accesso;
    yVagante_ = false;
    loginAlle_ = ora;
}

void Controllore::riconnessioneRifiutata() {
    if (rete_ == Rete::Cerca) offline();
}

void Controllore::passoRiconnessione(Orologio::time_point ora) {
    stato_.nonRisponde = false;
    if (ora >= rinunciaAlle_) {
        offline();
        return;
    }
    if (rete_ == Rete::Accesso && atteso_ == Atteso::Niente && ora >= loginAlle_) {
        atteso_ = Atteso::Login;
        loginAutomatico_ = false;
        inviaLogin();
    }
}

// The reply to the login of a reconnection: "y" brings the spawn, "g" says
// that the server has not yet seen the old connection go (the login is sent
// again shortly). True when handled here; any other reply ends the
// reconnection and is told as a failed login.
bool Controllore::rispostaRitorno(char risposta) {
    if (risposta == protocol::RISPOSTA_SI) {
        atteso_ = gettoneAtteso_ ? Atteso::Gettone : Atteso::Spawn;
        return true;
    }
    if (risposta == protocol::RISPOSTA_GIA_ONLINE) {
        atteso_ = Atteso::Niente;
        loginAlle_ = Orologio::now() + PAUSA_LOGIN_RITORNO;
        return true;
    }
    rete_ = Rete::Collegata;
    stato_.rete = kNessuno;
    return false;
}

void Controllore::incomprensibile() {
    stato_.esito = {"Impossibile comunicare con il server", Colore::Rosso};
    fine_ = Fine::Incomprensibile;
}

void Controllore::datiArrivati(Orologio::time_point ora) {
    const bool aperta = sessione_.ricevi();
    while (fine_ == Fine::Nessuna && consuma(ora)) {
    }
    if (!aperta) serverAndato();
    aggiornaRitardo(ora);
}

// ---- The feed -----------------------------------------------------------------

bool Controllore::vuoleFeed() const {
    if (perso_ || fine_ != Fine::Nessuna) return false;
    if (stato_.fase == Fase::Guarda || stato_.fase == Fase::Classifica) return true;
    return stato_.fase == Fase::FinePartita && !esitoNoto_;
}

void Controllore::frameFeed(const protocol::Istantanea& s, Orologio::time_point ora) {
    stato_.osservata = s;
    stato_.feedVisto = true;
    stato_.feedAssente = false;
    assegnaGlifi(stato_.glifi, s.giocatori);
    frameAtteso_ = ora;
    // The outcome of the match just played: the frame of a finished match
    // carries it with that match's number.
    if (stato_.fase == Fase::FinePartita && !esitoNoto_ && s.stato == protocol::StatoPartita::Finita && s.esito &&
        s.esito->partita == s.partita) {
        esitoNoto_ = true;
        stato_.banner = testoEsito(*s.esito, vinta_);
        if (!tornaAlMenu_) stato_.avviso = stato_.banner;
    }
    aggiornaRitardo(ora);
}

void Controllore::feedPerso() {
    stato_.feedAssente = true;
    stato_.nonRisponde = false;
}

bool Controllore::consuma(Orologio::time_point ora) {
    switch (atteso_) {
        case Atteso::Niente:
            // Nothing was asked. Right after a players list, the rest of a list
            // that came in more than one piece; otherwise the next-match signal
            // that answers a leave made after the end of a match, or the
            // server's own mistake: dropped.
            if (ora < codaInfoFino_ && ultimaInfo_.size() + sessione_.dati().size() < protocol::LUNG_INFO_UTENTI) {
                ultimaInfo_ += sessione_.dati();
                stato_.giocatori = leggiInfoUtenti(ultimaInfo_);
            } else if (sessione_.dati().find(protocol::PROSSIMA_PARTITA) != std::string::npos) {
                yVagante_ = false;
            }
            sessione_.dati().clear();
            return false;
        case Atteso::Registrazione: return rispostaRegistrazione(ora);
        case Atteso::Login: return rispostaLogin();
        case Atteso::Gettone: return rigaGettone();
        case Atteso::Spawn: return spawn(ora);
        case Atteso::Mossa: return rispostaMossa(ora);
        case Atteso::Indizio: return testoIndizio(ora);
        case Atteso::InfoUtenti: return testoInfoUtenti(ora);
        case Atteso::Tempo: return rispostaTempo();
        case Atteso::ProssimaPartita: return prossimaPartita();
    }
    return false;
}

bool Controllore::rispostaRegistrazione(Orologio::time_point ora) {
    std::string& d = sessione_.dati();
    if (d.empty()) return false;
    if (yVagante_ && d[0] == protocol::RISPOSTA_SI) {
        if (d.size() < 2 && ora < scadenzaVagante_) return false;
        if (d.size() >= 2) d.erase(0, 1);
    }
    yVagante_ = false;
    const char risposta = d[0];
    d.erase(0, 1);
    atteso_ = Atteso::Niente;
    stato_.fase = Fase::Menu;
    stato_.password.clear();
    if (risposta == protocol::RISPOSTA_SI) {
        stato_.esito = {"Registrazione avvenuta con Successo, verrai indirizzato alla schermata iniziale",
                        Colore::Verde};
    } else if (risposta == protocol::RISPOSTA_NO) {
        stato_.esito = {"Il Nickname è gia stato usato, verrai indirizzato alla schermata iniziale", Colore::Rosso};
    } else {
        incomprensibile();
    }
    return true;
}

bool Controllore::rispostaLogin() {
    std::string& d = sessione_.dati();
    if (d.empty()) return false;
    if (yVagante_ && d[0] == protocol::RISPOSTA_SI) {
        if (d.size() < 2) return false;
        if (protocol::e_y_vagante(d[0], d[1])) d.erase(0, 1);
    }
    yVagante_ = false;
    const char risposta = d[0];
    d.erase(0, 1);
    if (rete_ == Rete::Accesso && rispostaRitorno(risposta)) return true;
    if (risposta == protocol::RISPOSTA_SI) {
        atteso_ = gettoneAtteso_ ? Atteso::Gettone : Atteso::Spawn;
        return true;
    }
    atteso_ = Atteso::Niente;
    stato_.fase = Fase::Menu;
    stato_.password.clear();
    if (risposta == protocol::RISPOSTA_NO) {
        stato_.esito = {"Login fallito utente non registrato", Colore::Rosso};
    } else if (risposta == protocol::RISPOSTA_GIA_ONLINE) {
        stato_.esito = {"Login fallito utente già Online", Colore::Rosso};
    } else {
        stato_.esito = {"Impossibile comunicare con il server", Colore::Rosso};
    }
    return true;
}

// The line after a device login's "y": the device's next token for the
// account, kept for its next login (an empty line when the server had none
// to give). The game's first message follows it.
bool Controllore::rigaGettone() {
    std::string& d = sessione_.dati();
    const std::size_t fine = d.find('\n');
    if (fine == std::string::npos && d.size() <= LUNG_GETTONE) return false;  // the rest is on its way
    if (fine == std::string::npos || fine > LUNG_GETTONE) {
        incomprensibile();
        return true;
    }
    const std::string gettone = d.substr(0, fine);
    d.erase(0, fine + 1);
    if (formaGettone(gettone)) salvaGettone(cartellaGettoni(), stato_.host, stato_.porta, stato_.nickname, gettone);
    atteso_ = Atteso::Spawn;
    return true;
}

bool Controllore::spawn(Orologio::time_point ora) {
    std::string& d = sessione_.dati();
    const auto arrivo = protocol::leggi_posizione(d.data(), d.size());
    if (!arrivo) return false;
    char coordinate[protocol::LUNG_POSIZIONE];
    memcpy(coordinate, d.data(), sizeof coordinate);
    d.erase(0, sizeof coordinate);
    atteso_ = Atteso::Niente;
    // Back after a drop at the cell it had: the server kept its place, and
    // the map uncovered so far still holds. Anywhere else it starts afresh.
    const bool ritorno = rete_ == Rete::Accesso;
    const bool stessa = ritorno && arrivo->riga == stato_.i && arrivo->colonna == stato_.j;
    rete_ = Rete::Collegata;
    if (!stessa) nebbia(stato_.mappa);
    if (!applicaSpawn(stato_.mappa, stato_.i, stato_.j, coordinate)) {
        incomprensibile();
        return true;
    }
    stato_.fase = Fase::Gioco;
    if (!stessa) {
        stato_.giocatori.clear();
        stato_.tempo = -1;
        stato_.ultimoIndizio.clear();
    }
    stato_.banner = kNessuno;
    stato_.avviso = {"Adesso puoi iniziare a giocare!", Colore::Verde};
    if (ritorno) {
        stato_.rete = {"Di nuovo in partita", Colore::Verde};
        fineAvvisoRete_ = ora + MOSTRA_RITORNO;
    }
    coda_.clear();
    abbandono_ = false;
    sonda_ = false;
    tornaAlMenu_ = false;
    pianificatore_.riparti(ora);
    return true;
}

void Controllore::fineDellaPartita(bool vinta) {
    const bool scaduto = stato_.tempo >= protocol::DURATA_PARTITA;
    if (vinta) {
        stato_.banner = {"Complimenti Hai Vinto !!!", Colore::Verde};
        stato_.avviso = {scaduto ? "Tempo scaduto: Complimenti Hai Vinto !!!" : "Complimenti Hai Vinto !!!",
                         Colore::Verde};
    } else {
        stato_.banner = {scaduto ? "Tempo scaduto" : "Il tesoro è già stato Trovato", Colore::Rosso};
        stato_.avviso = stato_.banner;
    }
    if (scaduto) stato_.tempo = protocol::DURATA_PARTITA;
    stato_.fase = Fase::FinePartita;
    // Who won and why comes from the feed; until then, and without one, the texts above stay.
    vinta_ = vinta;
    esitoNoto_ = false;
    // The end of a match is news: the rules, if open, make way for it.
    stato_.regole = false;
    ++richiestaFeed_;
    coda_.clear();
    abbandono_ = false;
    sonda_ = false;
    atteso_ = Atteso::ProssimaPartita;
}

bool Controllore::rispostaMossa(Orologio::time_point) {
    std::string& d = sessione_.dati();
    const protocol::RispostaMossa risposta = protocol::leggi_risposta_mossa(d.data(), d.size());
    if (risposta.tipo == protocol::TipoRisposta::Incompleta) return false;
    if (risposta.tipo != protocol::TipoRisposta::Posizione) {
        d.erase(0, risposta.lunghezza);
        fineDellaPartita(risposta.tipo == protocol::TipoRisposta::Vittoria);
        return true;
    }
    char coordinate[protocol::LUNG_POSIZIONE];
    memcpy(coordinate, d.data(), sizeof coordinate);
    d.erase(0, sizeof coordinate);
    atteso_ = Atteso::Niente;
    const Esito esito = applicaRisposta(stato_.mappa, stato_.i, stato_.j, tastoInCorso_, coordinate);
    // The clue text follows every "+", also one whose position had to be dropped.
    if (coordinate[2] == protocol::CELLA_INDIZIO_LEGGIBILE) atteso_ = Atteso::Indizio;
    switch (esito) {
        case Esito::Mosso: stato_.avviso = kNessuno; break;
        case Esito::Ostacolo: stato_.avviso = {"Un ostacolo ti blocca la strada", Colore::Rosso}; break;
        case Esito::Giocatore: {
            int r = 0;
            int c = 0;
            protocol::cella_bersaglio(tastoInCorso_, stato_.i, stato_.j, r, c);
            const GiocatoreInfo* chi = giocatoreIn(stato_.giocatori, r, c, stato_.nickname);
            stato_.avviso = {chi != nullptr ? chi->nick + " ti blocca la strada" : "Un giocatore ti blocca la strada",
                             Colore::Magenta};
            break;
        }
        case Esito::Indizio:
        case Esito::Scartata: break;
    }
    return true;
}

bool Controllore::testoIndizio(Orologio::time_point ora) {
    std::string& d = sessione_.dati();
    const std::size_t a_capo = d.find('\n');
    std::size_t lunghezza = 0;
    if (a_capo != std::string::npos && a_capo < protocol::LUNG_INDIZIO) {
        lunghezza = a_capo + 1;
    } else if (d.size() >= protocol::LUNG_INDIZIO) {
        lunghezza = protocol::LUNG_INDIZIO;
    } else {
        return false;
    }
    stato_.ultimoIndizio = d.substr(0, lunghezza);
    d.erase(0, lunghezza);
    atteso_ = Atteso::Niente;
    stato_.avviso = {"trovato un messaggio !!!", Colore::Verde};
    stato_.banner = stato_.avviso;
    scadenzaBanner_ = ora + DURATA_BANNER_INDIZIO;
    return true;
}

bool Controllore::testoInfoUtenti(Orologio::time_point ora) {
    std::string& d = sessione_.dati();
    // The text has no end mark: it is whole once it ends a line and nothing more is coming.
    const bool pieno = d.size() >= protocol::LUNG_INFO_UTENTI - 1;
    if (d.empty() || (!pieno && (d.back() != '\n' || !sessione_.nienteInArrivo()))) return false;
    const std::size_t lunghezza = std::min(d.size(), protocol::LUNG_INFO_UTENTI - 1);
    const std::string testo = d.substr(0, lunghezza);
    d.erase(0, lunghezza);
    atteso_ = Atteso::Niente;
    stato_.giocatori = leggiInfoUtenti(testo);
    ultimaInfo_ = testo;
    // Only a text longer than the smallest segment a network may carry can come in pieces.
    codaInfoFino_ = testo.size() >= INFO_IN_PEZZI ? ora + CODA_INFO : Orologio::time_point{};
    // The winner's side frees the whole list: our own name gone means the match is over.
    if (testo.size() < INFO_FORSE_TAGLIATA && !inElenco(stato_.giocatori, stato_.nickname)) sonda_ = true;
    return true;
}

bool Controllore::rispostaTempo() {
    std::string& d = sessione_.dati();
    const auto secondi = protocol::leggi_tempo(d.data(), d.size());
    if (!secondi) return false;
    d.erase(0, protocol::LUNG_TEMPO);
    atteso_ = Atteso::Niente;
    stato_.tempo = *secondi;
    // At 120 seconds the match ends at the next move: one goes out at once.
    if (stato_.tempo >= protocol::DURATA_PARTITA) sonda_ = true;
    return true;
}

bool Controllore::prossimaPartita() {
    std::string& d = sessione_.dati();
    const std::size_t y = d.find(protocol::PROSSIMA_PARTITA);
    if (y == std::string::npos) {
        d.clear();
        return false;
    }
    d.erase(0, y + 1);
    atteso_ = Atteso::Niente;
    if (tornaAlMenu_) {
        tornaAlMenu_ = false;
        stato_.fase = Fase::Menu;
        stato_.esito = kNessuno;
        return true;
    }
    loginAutomatico_ = true;
    atteso_ = Atteso::Login;
    inviaLogin();
    return true;
}

}  // namespace tesoro
