#include "front_desk.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "accounts.h"
#include "connection.h"
#include "dispositivi.h"
#include "door.h"
#include "event_log.h"
#include "feed.h"
#include "formati.h"
#include "game_loop.h"
#include "gestori.h"
#include "map_generator.h"
#include "messaggi.h"
#include "metriche.h"
#include "osservatori.h"
#include "partita.h"
#include "partite.h"
#include "partite_servite.h"
#include "password_hash.h"
#include "proxy_ingresso.h"
#include "relogin.h"
#include "ritorno.h"
#include "throttle.h"
#include "uscita.h"
#include "world.h"

namespace {

// A nickname as a log line shows it: escaped, since it comes from the client.
struct NickLog {
    explicit NickLog(const char* nick) { testo_per_log(testo, sizeof testo, nick); }
    char testo[4 * LUNG_RIGA_ACCOUNT];
};

// The timestamp of a log line.
struct DataLog {
    DataLog() { DataNow(testo); }
    char testo[LUNG_DATA];
};

// Writes one front-desk log line. The format is written at the call, where
// the compiler checks it against the arguments: a NickLog, then a DataLog.
[[gnu::format(printf, 1, 2)]] void registra_evento(const char* formato, ...) {
    char riga[sizeof(NickLog::testo) + LUNG_DATA + 128];
    va_list argomenti;
    va_start(argomenti, formato);
    vsnprintf(riga, sizeof riga, formato, argomenti);
    va_end(argomenti);
    stampaLog(fdlog, riga);
}

void rispondi(Connessione& c, char risposta) { invia(c, &risposta, 1); }

// One line per refused login, for the host and for log-watching tools: fixed
// words, the address right after them, and the client's text last, escaped.
void registra_login_fallito(const Connessione& c, const char* nick) {
    char data[LUNG_DATA];
    DataNow(data);
    char nome[LOG_MAX_SCRITTI + 8];
    testo_per_log(nome, sizeof nome, nick);
    char riga[sizeof nome + sizeof c.testo_indirizzo + LUNG_DATA + 64];
    snprintf(riga, sizeof riga, storico::LOGIN_FALLITO, c.testo_indirizzo, data, nome);
    stampaLog(fdlog, riga);
}

// Whether the request could ever make an account: a valid nickname and a
// password that is not empty. Costs no lookup and no place at the hashes.
bool registrazione_ben_formata(const char* testo) {
    Credenziali cred;
    return separa_credenziali(testo, cred) && nick_valido(cred.nick) && !cred.password.empty();
}

// Whether the account file can take this nickname and password; the hashing
// happens here, after the lookup and outside every lock. Fills riga with the
// line to append.
bool prepara_registrazione(const char* testo, std::string& riga) EXCLUDES(mymutex) {
    Credenziali cred;
    if (!separa_credenziali(testo, cred) || checkName(testo, fdutente) == 0) return false;
    riga = riga_account(cred.nick, cred.password);
    return !riga.empty();
}

// A request refused for want of a place at the hashes: its line is written
// within the address's budget of refusal lines, and it counts as no verdict.
void registra_senza_posto(Connessione& c, bool login, const char* nick) EXCLUDES(mymutex) {
    if (!freno::rifiuto_da_registrare(c.indirizzo)) return;
    if (login) registra_evento(storico::TROPPE_RICHIESTE, NickLog(nick).testo, DataLog().testo);
    else registra_evento(storico::REGISTRAZIONE_IMPOSSIBILE, NickLog(nick).testo, DataLog().testo);
}

void registrazione(Connessione& c, const char* testo) EXCLUDES(mymutex) {
    freno::PermessoRegistrazione permesso(c.indirizzo);
    if (!permesso.concesso()) {
        metriche::rifiuto(metriche::Rifiuto::Freno);
        rispondi(c, protocol::RISPOSTA_NO);
        return;
    }
    char nick[LUNG_RIGA_ACCOUNT];
    prendinome(nick, sizeof nick, testo);
    std::string riga;
    bool accettata = false;
    if (registrazione_ben_formata(testo)) {
        // The place is taken before the lookup: a registration that cannot
        // be hashed now is refused before it costs anything.
        PostoHash posto(c.indirizzo, RichiestaHash::Registrazione);
        if (!posto.preso()) {
            permesso.senza_posto();
            registra_senza_posto(c, false, nick);
            rispondi(c, protocol::RISPOSTA_NO);
            return;
        }
        porta_chiudibile(c.conn, false);
        accettata = prepara_registrazione(testo, riga);
    }
    // Checked again: another handler may have registered the name meanwhile.
    if (accettata) accettata = aggiungi_account_se_libero(testo, fdutente, riga);
    if (accettata) {
        permesso.accettata(nick);
        registra_evento(storico::NUOVO_UTENTE, NickLog(nick).testo, DataLog().testo);
    } else if (permesso.rifiutata()) {
        registra_evento(storico::REGISTRAZIONE_IMPOSSIBILE, NickLog(nick).testo, DataLog().testo);
    }
    rispondi(c, accettata ? protocol::RISPOSTA_SI : protocol::RISPOSTA_NO);
}

void registra_ritorno(const char* Addnick) {
    registra_evento(storico::TORNATO, NickLog(Addnick).testo, DataLog().testo);
}

// Enters the player into the list unless the nickname is already in the
// game; a record held for the account since its connection dropped is
// taken back instead. The first entry of the run also starts the first map
// generator.
char entra(Connessione& c, const char* Addnick, bool& primo) EXCLUDES(mymutex) {
    porta_chiudibile(c.conn, false);
    {
        Blocco lock(mymutex);
        if (!riprendi_record(c, Addnick, partita_corrente())) {
            if (TrovaGiaOnline(Addnick, Ut) == 1) return protocol::RISPOSTA_GIA_ONLINE;
            aggiungi_utente(&Ut, Addnick, c.id);
            primo = ismapp == 0;
            ismapp = 1;
            return protocol::RISPOSTA_SI;
        }
    }
    registra_ritorno(Addnick);
    return protocol::RISPOSTA_SI;
}

// Whether the nickname plays now. A record held for its dropped player is
// not playing: a login with the account's password takes it back.
bool in_gioco(const char* Addnick) EXCLUDES(mymutex) {
    Blocco lock(mymutex);
    return TrovaGiaOnline(Addnick, Ut) == 1 && !record_trattenuto(Addnick);
}

// The verdict of the account file on a login that has its permission: "y"
// (entered), "n" or "g". Its password hash waits for a place at the hashes.
char verifica_ed_entra(Connessione& c, const char* testo, const char* Addnick, freno::PermessoLogin& permesso,
                       bool& primo, bool& sbagliata) EXCLUDES(mymutex) {
    registra_evento(storico::CONNESSO, NickLog(Addnick).testo, DataLog().testo);
    bool accettato = false;
    std::string campo;
    {
        PostoHash posto(c.indirizzo, RichiestaHash::Login);
        if (!posto.preso()) {
            permesso.senza_verdetto();
            registra_senza_posto(c, true, Addnick);
            return protocol::RISPOSTA_NO;
        }
        porta_chiudibile(c.conn, false);
        accettato = checkLogin(testo, fdutente, campo) == 0;
    }
    if (accettato) {
        const char esito = entra(c, Addnick, primo);
        Credenziali cred;
        if (esito == protocol::RISPOSTA_SI && separa_credenziali(testo, cred))
            ricorda_accesso(c.accesso, cred.nick, cred.password, campo);
        return esito;
    }
    sbagliata = true;
    registra_login_fallito(c, Addnick);
    return protocol::RISPOSTA_NO;
}

// The client's automatic login right after the next-match signal, with the
// nickname and password this connection last logged in with, while the
// account's line is the one they were verified against: no new hash.
bool riaccesso(Connessione& c, const char* testo, const char* Addnick, bool dopo_segnale, char& esito, bool& primo)
    EXCLUDES(mymutex) {
    Credenziali cred;
    if (!dopo_segnale || !c.accesso.valido || !separa_credenziali(testo, cred) || cred.nick != Addnick ||
        !accesso_ricordato(c.accesso, cred.nick, cred.password, campi_account(cred.nick, fdutente)))
        return false;
    registra_evento(storico::CONNESSO, NickLog(Addnick).testo, DataLog().testo);
    esito = entra(c, Addnick, primo);
    return true;
}

// What the device login request adds to a login: the device's token, if it
// has one for the account (empty otherwise), and whether it is good.
struct Dispositivo {
    std::string gettone;
    bool valido = false;
};

// After the device login's answer: a success hands the device a fresh
// token, on a line of its own before the game's first message; a wrong
// password forgets the token it came with.
void dopo_login_dispositivo(Connessione& c, const char* Addnick, char esito, bool sbagliata, const Dispositivo& d) {
    if (esito == protocol::RISPOSTA_SI) {
        const std::string riga = gettone_nuovo(Addnick, d.gettone) + "\n";
        invia(c, riga.data(), riga.size());
    } else if (sbagliata) {
        gettone_revoca(Addnick, d.gettone);
    }
}

void login(Connessione& c, const char* testo, bool dopo_segnale, const Dispositivo* d = nullptr) EXCLUDES(mymutex) {
    char Addnick[protocol::LUNG_NICK];
    prendinome(Addnick, sizeof Addnick, testo);
    char esito = protocol::RISPOSTA_NO;
    bool primo = false;
    bool sbagliata = false;
    if (in_gioco(Addnick)) {
        // Costs no hash, so it needs no permission; its log lines are counted.
        esito = protocol::RISPOSTA_GIA_ONLINE;
    } else if (!riaccesso(c, testo, Addnick, dopo_segnale, esito, primo)) {
        freno::PermessoLogin permesso(c.indirizzo, Addnick, d != nullptr && d->valido);
        if (permesso.concesso()) esito = verifica_ed_entra(c, testo, Addnick, permesso, primo, sbagliata);
        else metriche::rifiuto(metriche::Rifiuto::Freno);
        if (esito == protocol::RISPOSTA_SI) permesso.riuscito();
    }
    if (esito == protocol::RISPOSTA_GIA_ONLINE && freno::rifiuto_da_registrare(c.indirizzo))
        registra_evento(storico::GIA_COLLEGATO, NickLog(Addnick).testo, DataLog().testo);
    rispondi(c, esito);
    if (d != nullptr) dopo_login_dispositivo(c, Addnick, esito, sbagliata, *d);
    if (primo) avvia_generatore();
    if (esito == protocol::RISPOSTA_SI && !c.persa) gioco(c, Addnick);
}

// The device login: the login's "nick:password" line, then a line with the
// device's token for the account (empty when it has none). Only the new
// front end sends it; its answer is the login's, followed on a success by
// the device's new token.
void login_dispositivo(Connessione& c, const char* testo, bool dopo_segnale) EXCLUDES(mymutex) {
    const char* fine_riga = std::strchr(testo, '\n');
    const std::size_t lung = fine_riga != nullptr ? static_cast<std::size_t>(fine_riga - testo) + 1
                                                  : std::strlen(testo);
    const std::string riga_login(testo, lung);
    Dispositivo d;
    if (fine_riga != nullptr) {
        const char* g = fine_riga + 1;
        const char* fine_gettone = std::strchr(g, '\n');
        d.gettone.assign(g, fine_gettone != nullptr ? static_cast<std::size_t>(fine_gettone - g) : std::strlen(g));
        if (!forma_gettone(d.gettone)) d.gettone.clear();
    }
    char Addnick[protocol::LUNG_NICK];
    prendinome(Addnick, sizeof Addnick, riga_login.c_str());
    d.valido = gettone_valido(Addnick, d.gettone);
    login(c, riga_login.c_str(), dopo_segnale, &d);
}

// Serves one front-desk request; false when the connection is to end.
bool sportello(Connessione& c) EXCLUDES(mymutex) {
    char scelta[protocol::LUNG_RICHIESTA + 1];
    std::memset(scelta, 0, sizeof scelta);
    // Closable until it takes a hash place or enters the game: waiting for
    // the request, and while the request is held back.
    porta_chiudibile(c.conn, true);
    const ssize_t letti = ricevi(c, scelta, protocol::LUNG_RICHIESTA);
    const std::size_t ricevuti = letti > 0 ? static_cast<std::size_t>(letti) : 0;
    const protocol::Richiesta richiesta = protocol::leggi_richiesta(scelta, ricevuti);
    // The request's text as a C string: it ends where richiesta.testo ends,
    // at its first NUL, which the buffer's terminator past the longest read
    // makes sure of.
    const char* testo = scelta + 1;
    // Only the request that comes right after the next-match signal can be
    // the client's automatic login.
    bool dopo_segnale = c.segnale_partita;
    c.segnale_partita = false;
    switch (richiesta.codice) {
        case protocol::REGISTRAZIONE: registrazione(c, testo); break;
        case protocol::LOGIN: login(c, testo, dopo_segnale); break;
        case protocol::LOGIN_DISPOSITIVO: login_dispositivo(c, testo, dopo_segnale); break;
        // A watcher handed to the feed leaves the front desk; one turned
        // away has been told why. What it sent after the request is never read.
        case protocol::OSSERVA: osserva(c, testo); return false;
        // The recorded matches: one answer, then the connection ends.
        case protocol::ELENCO_PARTITE: servi_elenco_partite(c); return false;
        case protocol::RIVEDI_PARTITA: servi_registrazione(c, testo); return false;
        case protocol::USCITA: registra_evento(storico::NON_LOGGATO_DISCONNESSO, DataLog().testo); return false;
        case protocol::USCITA_ANOMALA: registra_evento(storico::NON_LOGGATO_ANOMALO, DataLog().testo); return false;
        default:
            registra_proxy_fuori_posto(c, scelta, ricevuti);
            registra_evento(storico::ERRORE_COMUNICAZIONE, DataLog().testo);
            return false;
    }
    // A lost connection comes back here as an empty request, logged as such.
    return true;
}

}  // namespace

void* funzione(void* ptr) {
    gestore_avviato();
    metriche::connessione_aperta();
    Connessione c = apri_connessione(static_cast<int>(reinterpret_cast<intptr_t>(ptr)));
    if (accogli_pari(c)) {
        registra_connessione(c);
        while (sportello(c)) {
        }
    }
    // No record outlives its connection: a player still listed (after a
    // command of no known kind) leaves the game with it.
    handlerpipe(c);
    // A watcher's descriptor now belongs to the feed.
    if (c.conn >= 0) {
        porta_esce(c.conn);
        close(c.conn);
    }
    gestore_finito();
    return nullptr;
}
