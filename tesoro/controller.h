// The exchanges with the server and what they do to the state: the menu and
// account requests, the match with its queued keys and live refresh, the end
// of a match and the automatic login that follows it, and every way out.
#pragma once

#include <deque>
#include <string>

#include "scheduler.h"
#include "session.h"
#include "state.h"

namespace tesoro {

// How the client is to end.
enum class Fine {
    Nessuna,
    Uscita,           // the menu's exit entry
    Segnale,          // interrupt, termination, hang-up, suspend
    FineInput,        // the terminal is gone
    ServerOffline,    // the server closed the connection
    Incomprensibile,  // the server sent what cannot be understood
    Mondi,            // back to the world list, from the menu of a world picked there
};

class Controllore {
 public:
    Controllore(Sessione& sessione, Stato& stato) : sessione_(sessione), stato_(stato) {}

    // A key typed by the player (an ncurses key value).
    void tasto(int k, Orologio::time_point ora);
    // Reads what the server sent and acts on it.
    void datiArrivati(Orologio::time_point ora);
    // Sends the next request when nothing is pending, ends banners that are due.
    void passo(Orologio::time_point ora);
    // When passo has something to do at the latest.
    Orologio::time_point prossimaSveglia(Orologio::time_point ora) const;

    // The feed is wanted now: at the end of a match until its outcome is
    // known, and on the watch and standings screens.
    bool vuoleFeed() const;
    // Grows each time the feed becomes wanted afresh, so that a feed that
    // failed is tried again only then, never in a loop.
    unsigned long richiestaFeed() const { return richiestaFeed_; }
    // A whole frame of the feed has come.
    void frameFeed(const protocol::Istantanea& s, Orologio::time_point ora);
    // The feed could not be opened, was refused, is no feed or has closed.
    void feedPerso();

    // The history wants an answer from the server: a request on a
    // connection of its own, opened anew each time richiestaPartite grows,
    // with the bytes of testoRichiestaPartite.
    bool vuolePartite() const { return stato_.fase == Fase::Partite && stato_.partite.inArrivo; }
    unsigned long richiestaPartite() const { return richiestaPartite_; }
    const std::string& testoRichiestaPartite() const { return testoPartite_; }
    // The whole answer to it, or why there is none.
    void rispostaPartite(const std::string& testo, Orologio::time_point ora);
    void partitePerse(const std::string& perche);

    // Tells the server that the player goes away, as the classic client does:
    // the leave command when logged in, then the abnormal-exit notice (anomala)
    // or the exit request.
    void congeda(bool anomala);
    // Whether a login is on its way, so that a way out should first wait for it.
    bool loginInCorso() const {
        return atteso_ == Atteso::Login || atteso_ == Atteso::Gettone || atteso_ == Atteso::Spawn;
    }

    Fine fine() const { return fine_; }
    void termina(Fine f) { fine_ = f; }
    // The server is gone: shown on the screen, then the client ends.
    bool serverPerso() const { return perso_; }

    // The connection of a match has dropped and a new one is wanted: the
    // caller opens it and hands it over with riconnesso.
    bool vuoleRiconnessione() const { return rete_ == Rete::Cerca; }
    // A new connection is in the session: the login with the stored
    // credentials goes out on it, to take the player's place back.
    void riconnesso(Orologio::time_point ora);
    // Nothing listens at the server's address any more: the server is gone.
    void riconnessioneRifiutata();

 private:
    // Where the connection stands: the first one, or one lost in a match
    // and looked for (Cerca: no connection; Accesso: a new one, logging in).
    enum class Rete { Collegata, Cerca, Accesso };

    enum class Atteso {
        Niente,
        Registrazione,
        Login,
        Gettone,
        Spawn,
        Mossa,
        Indizio,
        InfoUtenti,
        Tempo,
        ProssimaPartita
    };

    void tastoMenu(int k);
    void tastoCampi(int k);
    void tastoGioco(int k);
    void tastoOsserva(int k, Orologio::time_point ora);
    void osserva(Fase fase, Orologio::time_point ora);
    void apriPartite(Fase da);
    void tastoPartite(int k, Orologio::time_point ora);
    void tastoRivista(int k, Orologio::time_point ora);
    void chiediPartite(std::string richiesta);
    void passoInterno(Orologio::time_point ora);
    void aggiornaRitardo(Orologio::time_point ora);
    bool consuma(Orologio::time_point ora);
    bool rispostaRegistrazione(Orologio::time_point ora);
    bool rispostaLogin();
    bool rigaGettone();
    bool spawn(Orologio::time_point ora);
    bool rispostaMossa(Orologio::time_point ora);
    bool testoIndizio(Orologio::time_point ora);
    bool testoInfoUtenti(Orologio::time_point ora);
    bool rispostaTempo();
    bool prossimaPartita();
    void fineDellaPartita(bool vinta);
    void inviaMossa(char k);
    char mossaSonda() const;
    void manda(const void* dati, std::size_t n);
    void inviaCredenziali(char codice);
    void inviaLogin();
    void inviaRichiesta(const char* richiesta, std::size_t n);
    void serverAndato();
    void offline();
    bool riprova();
    void passoRiconnessione(Orologio::time_point ora);
    bool rispostaRitorno(char risposta);
    void incomprensibile();

    Sessione& sessione_;
    Stato& stato_;
    Pianificatore pianificatore_;
    Atteso atteso_ = Atteso::Niente;
    Fine fine_ = Fine::Nessuna;
    bool perso_ = false;
    std::deque<char> coda_;         // move keys typed while an answer is pending
    bool abbandono_ = false;        // the leave key waits for its turn
    bool sonda_ = false;            // the match may be over: a move will tell
    bool tornaAlMenu_ = false;      // after the next-match signal, the menu instead of a login
    bool loginAutomatico_ = false;  // the login in flight follows a finished match
    bool gettoneAtteso_ = false;    // the login in flight is the device login: a token line follows its "y"
    bool yVagante_ = false;         // a next-match signal may precede the next reply
    Orologio::time_point scadenzaVagante_{};
    Orologio::time_point scadenzaBanner_{};
    char tastoInCorso_ = 0;
    std::string ultimaInfo_;               // the last players list, for a tail that comes late
    Orologio::time_point codaInfoFino_{};  // until when such a tail is awaited
    Orologio::time_point inviatoAlle_{};   // when the last request went out
    Orologio::time_point frameAtteso_{};   // since when the feed's next frame is awaited
    bool vinta_ = false;                   // the match just over was won by this player
    bool esitoNoto_ = false;               // its outcome has come from the feed
    unsigned long richiestaFeed_ = 0;
    unsigned long richiestaPartite_ = 0;
    std::string testoPartite_;                   // the history's request in flight
    Fase primaDellePartite_ = Fase::Menu;        // where the history goes back to
    Orologio::time_point ultimoPassoRivista_{};  // the replay's clock was moved on then
    Rete rete_ = Rete::Collegata;
    Orologio::time_point rinunciaAlle_{};    // the reconnection gives up then
    Orologio::time_point loginAlle_{};       // the next login of the reconnection goes out then
    Orologio::time_point fineAvvisoRete_{};  // "Di nuovo in partita" leaves the status line then
};

// How long tesoro looks for its match after its connection dropped: the
// server keeps a dropped player's place for 60 s.
inline constexpr std::chrono::seconds DURATA_RICONNESSIONE{60};
// A login of the reconnection that finds the player still in the game (the
// server has not yet seen the old connection go) is sent again after this.
inline constexpr std::chrono::milliseconds PAUSA_LOGIN_RITORNO{500};
// How long "Di nuovo in partita" stays on the status line.
inline constexpr std::chrono::seconds MOSTRA_RITORNO{4};

// An answer or a frame later than this is said to be late on the status line.
inline constexpr std::chrono::seconds RITARDO_SEGNALATO{2};

// At most this many keys wait while an answer is pending.
inline constexpr std::size_t MAX_TASTI_IN_CODA = 3;

}  // namespace tesoro
