// tesoro: the full-screen client. Connects to the server, opens the terminal
// under ncurses and runs one loop that waits on the keyboard, the connection
// and the signal pipe at once, with a deadline for the live refresh.
// Started on a world list (tesoro --mondi FILE, or tesoro alone for the
// default list), it first shows the worlds, live, and connects to the one
// picked; a world's menu leads back to the list.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdint>
#include <cstring>

#include "address.h"
#include "cliente_ssh.h"
#include "controller.h"
#include "drawing.h"
#include "feed_link.h"
#include "mondi.h"
#include "partite_link.h"
#include "port.h"
#include "riconnessione.h"
#include "rivedi_programma.h"
#include "signals.h"
#include "worlds_loop.h"

namespace {

using tesoro::Orologio;

// How long the server's departure stays on the screen before the client ends.
constexpr std::chrono::seconds MOSTRA_OFFLINE{2};
// How long a way out waits for a login already on its way, so that the
// server is told in the phase it is really in.
constexpr std::chrono::seconds ATTESA_LOGIN_IN_CORSO{1};
// Readable keyboard with no key for this many passes in a row: the input is gone.
constexpr int MAX_LETTURE_VUOTE = 3;

void scrivi(const char* testo, const char* colore, bool colori) {
    if (colori) fputs(colore, stdout);
    fputs(testo, stdout);
    if (colori) fputs("\033[0m", stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

// The connection to the server, or -1 with why in perche (for the
// terminal, or the world list's notice).
int connetti(const char* host, std::uint16_t porta, std::string& perche) {
    ::EsitoConnessione esito{};
    const char* dettaglio = "";
    const int fd = apriConnessione(host, porta, esito, &dettaglio);
    char testo[320];
    switch (esito) {
        case ::EsitoConnessione::Aperta:
            // Behind the SSH door the server is first told who the player is.
            if (tesoro::presentaCliente(fd)) return fd;
            snprintf(testo, sizeof testo, "ERROR : Connect: %s", strerror(errno));
            close(fd);
            perche = testo;
            return -1;
        case ::EsitoConnessione::HostSconosciuto:
            snprintf(testo, sizeof testo, "ERROR : Host %.200s sconosciuto (%s)", host, dettaglio);
            break;
        case ::EsitoConnessione::Socket: snprintf(testo, sizeof testo, "ERROR : Socket: %s", strerror(errno)); break;
        case ::EsitoConnessione::Connect: snprintf(testo, sizeof testo, "ERROR : Connect: %s", strerror(errno)); break;
    }
    perche = testo;
    return fd;
}

int millisecondiFino(Orologio::time_point quando, Orologio::time_point ora) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(quando - ora).count();
    return static_cast<int>(std::max<long long>(0, std::min<long long>(ms, 1000)));
}

class Programma {
 public:
    // mondo: the world's name when it was picked from a world list; its
    // menu then leads back to the list, and so does the server's departure.
    Programma(int fd, tesoro::Terminale& terminale, std::string host, std::uint16_t porta, std::string mondo = {})
        : sessione_(fd), terminale_(terminale), controllore_(sessione_, stato_) {
        stato_.host = std::move(host);
        stato_.porta = porta;
        // The feed is opened to the very server the game talks to.
        indirizzoValido_ = getpeername(fd, reinterpret_cast<sockaddr*>(&indirizzo_), &lunghezza_) == 0;
        stato_.mondo = std::move(mondo);
    }

    int esegui();
    // Watch the match at once, as the menu's key does.
    void guarda() { controllore_.tasto('g', Orologio::now()); }
    // The player asked for the world list, or the server went away from a
    // world picked there: the terminal stays open for the list.
    bool tornaAiMondi() const { return tornaAiMondi_; }
    bool serverPerso() const { return controllore_.serverPerso(); }

 private:
    void attendiEventi(Orologio::time_point ora);
    void leggiTastiera(bool leggibile, bool chiusa);
    void disegna() { terminale_.disegna(tesoro::componiSchermo(stato_, terminale_.righe(), terminale_.colonne())); }
    void concludiLogin();
    void curaFeed(Orologio::time_point ora);
    void serviFeed(Orologio::time_point ora);
    void curaRiconnessione(Orologio::time_point ora);
    void curaPartite(Orologio::time_point ora);
    void serviPartite(Orologio::time_point ora);
    int chiudi();

    tesoro::Stato stato_;
    tesoro::Sessione sessione_;
    tesoro::Terminale& terminale_;
    tesoro::Controllore controllore_;
    int lettureVuote_ = 0;
    Orologio::time_point finePerso_{};
    tesoro::CollegamentoFeed feed_;
    tesoro::Riconnessione riconnessione_;
    sockaddr_storage indirizzo_{};
    socklen_t lunghezza_ = sizeof indirizzo_;
    bool indirizzoValido_ = false;
    unsigned long richiestaTentata_ = 0;  // the controller's request the last attempt answered
    tesoro::RichiestaPartite partite_;
    unsigned long partiteTentata_ = 0;  // the history's request the connection open now is for
    bool tornaAiMondi_ = false;
};

// Opens the feed when the controller wants it (once per request, so a server
// without one is not asked in a loop) and closes it when it is no longer wanted.
void Programma::curaFeed(Orologio::time_point ora) {
    if (!controllore_.vuoleFeed()) {
        feed_.chiudi();
        return;
    }
    if (feed_.aperto() || richiestaTentata_ == controllore_.richiestaFeed()) return;
    richiestaTentata_ = controllore_.richiestaFeed();
    if (!indirizzoValido_ || !feed_.apri(indirizzo_, lunghezza_, ora)) controllore_.feedPerso();
}

// Opens a new connection to the same server while the controller looks
// for its lost match, and hands it over once it is open.
void Programma::curaRiconnessione(Orologio::time_point ora) {
    if (!controllore_.vuoleRiconnessione() || !indirizzoValido_) {
        riconnessione_.ferma();
        return;
    }
    const int fd = riconnessione_.servi(indirizzo_, lunghezza_, ora);
    if (riconnessione_.rifiutata()) {
        riconnessione_.ferma();
        controllore_.riconnessioneRifiutata();
        return;
    }
    if (fd < 0) return;
    sessione_.sostituisci(fd);
    controllore_.riconnesso(ora);
}

// Opens a connection for each request of the history, to the very server
// the game talks to, and closes it when it is no longer wanted.
void Programma::curaPartite(Orologio::time_point ora) {
    if (!controllore_.vuolePartite()) {
        partite_.chiudi();
        return;
    }
    if (partiteTentata_ == controllore_.richiestaPartite()) return;
    partiteTentata_ = controllore_.richiestaPartite();
    if (!indirizzoValido_ || !partite_.apri(indirizzo_, lunghezza_, controllore_.testoRichiestaPartite(), ora))
        controllore_.partitePerse("il server non si raggiunge");
}

void Programma::serviPartite(Orologio::time_point ora) {
    switch (partite_.servi(ora)) {
        case tesoro::RichiestaPartite::Esito::Niente: break;
        case tesoro::RichiestaPartite::Esito::Fatta: controllore_.rispostaPartite(partite_.risposta(), ora); break;
        case tesoro::RichiestaPartite::Esito::Persa: controllore_.partitePerse(partite_.perche()); break;
    }
}

void Programma::serviFeed(Orologio::time_point ora) {
    switch (feed_.servi(ora)) {
        case tesoro::CollegamentoFeed::Esito::Niente: break;
        case tesoro::CollegamentoFeed::Esito::Frame: controllore_.frameFeed(feed_.ultima(), ora); break;
        case tesoro::CollegamentoFeed::Esito::Perso:
            feed_.chiudi();
            controllore_.feedPerso();
            break;
    }
}

void Programma::leggiTastiera(bool leggibile, bool chiusa) {
    bool qualcosa = false;
    const auto ora = Orologio::now();
    // Bounded: a key repeat cannot keep the loop here.
    for (int n = 0; n < 256; ++n) {
        const int k = terminale_.tasto();
        if (k < 0) break;
        qualcosa = true;
        controllore_.tasto(k, ora);
    }
    if (chiusa) {
        controllore_.termina(tesoro::Fine::FineInput);
        return;
    }
    lettureVuote_ = (leggibile && !qualcosa) ? lettureVuote_ + 1 : 0;
    if (lettureVuote_ >= MAX_LETTURE_VUOTE) controllore_.termina(tesoro::Fine::FineInput);
}

void Programma::attendiEventi(Orologio::time_point ora) {
    // Once the server is gone only the keyboard and the signals are waited on.
    const int sock = controllore_.serverPerso() ? -1 : sessione_.fd();
    const bool cerca = controllore_.vuoleRiconnessione();
    struct pollfd attese[6] = {{STDIN_FILENO, POLLIN, 0},
                               {sock, POLLIN, 0},
                               {tesoro::pipeSegnali(), POLLIN, 0},
                               {feed_.fd(), feed_.eventi(), 0},
                               {cerca ? riconnessione_.fd() : -1, POLLOUT, 0},
                               {partite_.fd(), partite_.eventi(), 0}};
    auto sveglia = controllore_.prossimaSveglia(ora);
    if (cerca) sveglia = std::min(sveglia, riconnessione_.prossimaSveglia(ora));
    const int pronti = poll(attese, 6, millisecondiFino(sveglia, ora));
    if (pronti < 0) {
        // A signal: SIGWINCH brings a resize key, the others a byte on the pipe.
        leggiTastiera(false, false);
        return;
    }
    if (attese[2].revents & POLLIN) {
        if (tesoro::segnaleArrivato() != 0) {
            controllore_.termina(tesoro::Fine::Segnale);
            return;
        }
    }
    if (!controllore_.serverPerso() && (attese[1].revents & (POLLIN | POLLHUP | POLLERR))) {
        controllore_.datiArrivati(Orologio::now());
    }
    // Also with nothing to read, for the deadlines of the feed and the history.
    serviFeed(Orologio::now());
    serviPartite(Orologio::now());
    leggiTastiera((attese[0].revents & POLLIN) != 0, (attese[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0);
}

// A way out while a login is on its way: its reply and spawn decide whether
// the server is to be told of a game left.
void Programma::concludiLogin() {
    const auto scadenza = Orologio::now() + ATTESA_LOGIN_IN_CORSO;
    while (controllore_.loginInCorso() && !controllore_.serverPerso()) {
        const auto ora = Orologio::now();
        if (ora >= scadenza) break;
        struct pollfd attesa {
            sessione_.fd(), POLLIN, 0
        };
        if (poll(&attesa, 1, millisecondiFino(scadenza, ora)) > 0) controllore_.datiArrivati(Orologio::now());
    }
}

int Programma::chiudi() {
    const tesoro::Fine fine = controllore_.fine();
    // A hang-up, or the terminal gone, is a dropped connection, not a
    // player leaving: the server is not told, so it keeps the place for the
    // player's return (an SSH session that dies, a closed window).
    const bool riaggancio = fine == tesoro::Fine::FineInput ||
                            (fine == tesoro::Fine::Segnale && tesoro::riagganciato());
    if (!controllore_.serverPerso() && (fine == tesoro::Fine::Segnale || fine == tesoro::Fine::FineInput)) {
        concludiLogin();
        if (!riaggancio) controllore_.congeda(fine == tesoro::Fine::Segnale);
    }
    if (!stato_.mondo.empty() && (fine == tesoro::Fine::Mondi || controllore_.serverPerso())) {
        tornaAiMondi_ = true;
        return 0;
    }
    terminale_.chiudi();
    const bool colori = tesoro::coloriVoluti();
    if (controllore_.serverPerso()) {
        scrivi("Il server è andato OFFLINE", "\033[1;31m", colori);
        return 0;
    }
    switch (fine) {
        case tesoro::Fine::Uscita: scrivi("Chiusura Del Client In Corso", "\033[1;33m", colori); return 0;
        case tesoro::Fine::Segnale: scrivi("Uscita Forzata Catturata", "\033[1;31m", colori); return 0;
        case tesoro::Fine::FineInput: scrivi("Chiusura Del Client In Corso", "\033[1;33m", colori); return 0;
        case tesoro::Fine::Incomprensibile:
            scrivi("Impossibile comunicare con il server", "\033[1;31m", colori);
            return 1;
        default: return 0;
    }
}

int Programma::esegui() {
    for (;;) {
        const auto ora = Orologio::now();
        controllore_.passo(ora);
        if (controllore_.fine() != tesoro::Fine::Nessuna) break;
        // However the server's departure was noticed (a read or a send), it
        // stays on the screen for a moment, then the client ends.
        if (controllore_.serverPerso()) {
            if (finePerso_ == Orologio::time_point{}) finePerso_ = ora + MOSTRA_OFFLINE;
            if (ora >= finePerso_) break;
        }
        curaFeed(ora);
        curaPartite(ora);
        curaRiconnessione(ora);
        disegna();
        attendiEventi(ora);
        if (controllore_.fine() != tesoro::Fine::Nessuna) break;
    }
    return chiudi();
}

// The world list, with its skipped lines said on standard error; an empty
// list when there is none to show (said too).
std::vector<protocol::Mondo> leggiMondi(const std::string& percorso) {
    const protocol::ElencoMondi elenco = protocol::leggi_mondi(percorso);
    if (!elenco.errore.empty()) fprintf(stderr, "tesoro: %s\n", elenco.errore.c_str());
    for (const auto& s : elenco.scartate)
        fprintf(stderr, "tesoro: %s\n", protocol::descrivi_scartata(percorso, s).c_str());
    if (elenco.errore.empty() && elenco.mondi.empty())
        fprintf(stderr, "tesoro: %s: nessun mondo nell'elenco\n", percorso.c_str());
    return elenco.mondi;
}

// One world, played until the player leaves or asks for the list again.
// Returns the exit status, or -1 to go back to the list.
int giocaMondo(const protocol::Mondo& m, bool guardare, tesoro::Terminale& terminale, std::string& avviso) {
    std::string perche;
    const int fd = connetti(m.host.c_str(), m.porta, perche);
    if (fd < 0) {
        avviso = m.nome + ": " + perche;
        return -1;
    }
    Programma programma(fd, terminale, m.host, m.porta, m.nome);
    if (guardare) programma.guarda();
    const int stato = programma.esegui();
    if (!programma.tornaAiMondi()) return stato;
    if (programma.serverPerso()) avviso = m.nome + ": il server è andato OFFLINE";
    return -1;
}

// tesoro on a world list: the list, then the world picked, and back.
int conMondi(const std::string& percorso) {
    tesoro::ElencoVivo elenco(leggiMondi(percorso));
    if (elenco.quanti() == 0) return 1;
    if (!tesoro::installaSegnali()) {
        perror("tesoro: pipe");
        return 1;
    }
    tesoro::Terminale terminale(tesoro::coloriVoluti());
    if (!terminale.apri()) {
        fprintf(stderr, "tesoro: il terminale non si può usare (TERM=%s)\n", getenv("TERM") ? getenv("TERM") : "");
        return 1;
    }
    for (;;) {
        const tesoro::Scelta scelta = tesoro::SceltaMondo(elenco, terminale).esegui();
        if (scelta.azione == tesoro::AzioneMondi::Esci) break;
        const protocol::Mondo mondo = elenco.mondo(scelta.mondo).mondo;
        const int esito = giocaMondo(mondo, scelta.azione == tesoro::AzioneMondi::Guarda, terminale, elenco.avviso);
        if (esito >= 0) return esito;
        elenco.scegli(mondo.nome);
    }
    terminale.chiudi();
    scrivi("Chiusura Del Client In Corso", "\033[1;33m", tesoro::coloriVoluti());
    return 0;
}

int uso(const char* programma) {
    fprintf(
        stderr,
        "Uso: %s <host> <porta> (porta da 1 a 65535)\n     %s [--mondi FILE] (elenco dei mondi, %s senza argomenti)\n"
        "     %s --rivedi FILE (rivede una partita registrata)\n",
        programma, programma, protocol::MONDI_PREDEFINITO, programma);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* nome = argc > 0 ? argv[0] : "tesoro";
    setlocale(LC_ALL, "");
    bool cliente_ok = false;
    tesoro::intestazioneSsh(cliente_ok);
    if (!cliente_ok) {
        fprintf(stderr, "tesoro: %s non valido\n", tesoro::VARIABILE_CLIENTE_SSH);
        return 1;
    }
    // tesoro --rivedi FILE plays a recorded match back, with no server.
    if (argc == 3 && std::strcmp(argv[1], "--rivedi") == 0) return tesoro::eseguiRivedi(argv[2]);
    if (argc == 1 || (argc == 3 && std::strcmp(argv[1], "--mondi") == 0)) {
        const std::string percorso = argc == 1 ? protocol::MONDI_PREDEFINITO : argv[2];
        const int esito = conMondi(percorso);
        if (esito != 0 && argc == 1) uso(nome);
        return esito;
    }
    // A port that is not 1 to 65535 in digits is a usage error before any
    // lookup or connection, as for the classic client.
    std::uint16_t porta = 0;
    if (argc != 3 || !protocol::parse_port(argv[2], porta)) return uso(nome);
    std::string perche;
    const int fd = connetti(argv[1], porta, perche);
    if (fd < 0) {
        fprintf(stderr, "%s\n", perche.c_str());
        return 1;
    }
    if (!tesoro::installaSegnali()) {
        perror("tesoro: pipe");
        close(fd);
        return 1;
    }
    tesoro::Terminale terminale(tesoro::coloriVoluti());
    if (!terminale.apri()) {
        const char uscita = 'c';
        if (write(fd, &uscita, 1) < 0) {
        }
        fprintf(stderr, "tesoro: il terminale non si può usare (TERM=%s)\n", getenv("TERM") ? getenv("TERM") : "");
        return 1;
    }
    Programma programma(fd, terminale, argv[1], porta);
    return programma.esegui();
}
