#include "accounts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "event_log.h"
#include "formati.h"
#include "lock.h"
#include "messaggi.h"
#include "password_hash.h"
#include "utf8.h"
#include "world.h"

void prendinome(char* flag, std::size_t n, const char* Nick) {
    if (n == 0) return;
    const std::string_view nick = protocol::nick_della_richiesta(Nick);
    const std::size_t k = std::min(nick.size(), n - 1);
    std::memcpy(flag, nick.data(), k);
    flag[k] = '\0';
}

namespace {

// One line of the account file as the scan hands it over.
struct RigaAccount {
    const char* testo;  // terminated; at most LUNG_RIGA_ACCOUNT - 1 characters
    bool troppo_lunga;  // the line had more than 1022 characters
};

// How many bytes a scan reads: the file's size when the scan starts. A
// descriptor that is no regular file (a device that never ends, such as
// /dev/full or /dev/zero) holds no lines, so a scan of it cannot go on for ever.
off_t lunghezza_da_leggere(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return st.st_size;
}

// The first "\n" or NUL in [p, fine), or fine.
const char* fine_riga(const char* p, const char* fine) {
    const void* a_capo = std::memchr(p, '\n', static_cast<std::size_t>(fine - p));
    const char* limite = a_capo != nullptr ? static_cast<const char*>(a_capo) : fine;
    const void* nul = std::memchr(p, '\0', static_cast<std::size_t>(limite - p));
    return nul != nullptr ? static_cast<const char*>(nul) : limite;
}

// Reads the file from its start through a buffer and calls visita for every
// line, stopping at the first one for which it returns true. A line ends at
// "\n" or NUL; a last line with no end (written by hand) is an account like
// the others and is handed over too. A read error ends the scan like the end
// of the file.
template <typename Visita>
bool scandisci(int fd, Visita visita) {
    char blocco[64 * 1024];
    char riga[LUNG_RIGA_ACCOUNT];
    std::size_t lung = 0;
    bool lunga = false;
    off_t offset = 0;
    const off_t fine = lunghezza_da_leggere(fd);
    while (offset < fine) {
        std::size_t chiesti = static_cast<std::size_t>(std::min<off_t>(fine - offset, sizeof blocco));
        ssize_t letti = pread(fd, blocco, chiesti, offset);
        if (letti <= 0) return false;
        offset += letti;
        const char* p = blocco;
        const char* const fine_blocco = blocco + letti;
        while (p < fine_blocco) {
            // The line goes on up to the first "\n" or NUL, found a block at a time.
            const char* termine = fine_riga(p, fine_blocco);
            std::size_t pezzo = static_cast<std::size_t>(termine - p);
            std::size_t spazio = sizeof riga - 1 - lung;
            std::memcpy(riga + lung, p, std::min(pezzo, spazio));
            if (pezzo > spazio) lunga = true;
            lung += std::min(pezzo, spazio);
            if (termine == fine_blocco) break;
            riga[lung] = '\0';
            if (visita(RigaAccount{riga, lunga || lung > LUNG_RIGA_ACCOUNT - 2})) return true;
            lung = 0;
            lunga = false;
            p = termine + 1;
        }
    }
    if (lung == 0 && !lunga) return false;
    riga[lung] = '\0';
    return visita(RigaAccount{riga, lunga || lung > LUNG_RIGA_ACCOUNT - 2});
}

// A nickname is shown on every player's terminal and in the players' list,
// so it must be text that shows as itself and cannot pass for another:
// well-formed UTF-8 with no control (C0, DEL, C1, which terminals read as
// escape sequences), no format character (zero-width, bidirectional controls)
// and no line or paragraph separator, neither beginning nor ending with a
// blank, and not empty.
bool testo_da_mostrare(const std::string& s) {
    if (s.empty()) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    uint32_t primo = 0, ultimo = 0;
    for (std::size_t i = 0; i < s.size();) {
        uint32_t cp = 0;
        const std::size_t n = carattere_utf8(p + i, s.size() - i, cp);
        if (n == 0 || !e_stampabile(cp)) return false;
        if (i == 0) primo = cp;
        ultimo = cp;
        i += n;
    }
    return !e_spazio(primo) && !e_spazio(ultimo);
}

// Whether the file is empty or its last byte ends a line.
bool finisce_con_a_capo(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size == 0) return true;
    char ultimo = '\n';
    if (pread(fd, &ultimo, 1, st.st_size - 1) != 1) return true;
    return ultimo == '\n' || ultimo == '\0';
}

// Serialises every scan of the account file and each registration's last
// lookup together with its append. It guards the file's contents, reached
// through the descriptor, not a variable.
Mutex mutex_utenti;

// Whether an account line has the nickname of Nick.
bool nome_presente(const char* Nick, int fd) REQUIRES(mutex_utenti) {
    char flag[LUNG_RIGA_ACCOUNT];
    prendinome(flag, sizeof flag, Nick);
    return scandisci(fd, [&](const RigaAccount& r) {
        char nome[LUNG_RIGA_ACCOUNT];
        prendinome(nome, sizeof nome, r.testo);
        return std::strcmp(nome, flag) == 0;
    });
}

}  // namespace

int checkName(const char* Nick, int fd) EXCLUDES(mutex_utenti) {
    Blocco lock(mutex_utenti);
    return nome_presente(Nick, fd) ? 0 : 1;
}

bool aggiungi_account_se_libero(const char* Nick, int fd, const std::string& riga) EXCLUDES(mutex_utenti) {
    Blocco lock(mutex_utenti);
    if (nome_presente(Nick, fd)) return false;
    aggiungi_account(fd, riga);
    return true;
}

bool separa_credenziali(const char* testo, Credenziali& out) { return protocol::leggi_credenziali(testo, out); }

bool nick_valido(const std::string& nick) { return nick.size() <= MAX_NICK && testo_da_mostrare(nick); }

std::vector<std::string> campi_password(const std::string& nick, int fd) {
    std::vector<std::string> campi;
    scandisci(fd, [&](const RigaAccount& r) {
        const char* due_punti = std::strchr(r.testo, ':');
        if (r.troppo_lunga || due_punti == nullptr) return false;
        if (nick.compare(0, std::string::npos, r.testo, static_cast<std::size_t>(due_punti - r.testo)) == 0) {
            campi.emplace_back(due_punti + 1);
        }
        return false;
    });
    return campi;
}

bool password_accettata(const std::string& campo, const std::string& password) {
    bool calcolato = false;
    return password_accettata(campo, password, calcolato);
}

bool password_accettata(const std::string& campo, const std::string& password, bool& calcolato) {
    calcolato = false;
    bool ok = verifica_hash(campo, password, calcolato);
    if (calcolato) return ok;
    return uguali_tempo_costante(campo, password);
}

namespace {

// Writes the line that tells the host which account holds a password field
// that no login is checked against (its method or cost is not allowed).
void registra_campo_rifiutato(const std::string& nick) {
    char data[LUNG_DATA];
    DataNow(data);
    char nome[LOG_MAX_SCRITTI + 8];
    testo_per_log(nome, sizeof nome, nick.c_str());
    char riga[sizeof nome + LUNG_DATA + 128];
    snprintf(riga, sizeof riga, storico::LOGIN_SENZA_VERIFICA, data, nome);
    stampaLog(fdlog, riga);
}

}  // namespace

std::vector<std::string> campi_account(const std::string& nick, int fd) EXCLUDES(mutex_utenti) {
    Blocco lock(mutex_utenti);
    return campi_password(nick, fd);
}

int checkLogin(const char* Nick, int fd) EXCLUDES(mutex_utenti) {
    std::string campo;
    return checkLogin(Nick, fd, campo);
}

int checkLogin(const char* Nick, int fd, std::string& campo_accettato) EXCLUDES(mutex_utenti) {
    Credenziali cred;
    // A nickname longer than a player record holds could only enter the game
    // cut short, under another account's name.
    if (!separa_credenziali(Nick, cred) || cred.nick.size() > MAX_NICK) return 1;
    std::vector<std::string> campi;
    {
        Blocco lock(mutex_utenti);
        campi = campi_password(cred.nick, fd);
    }
    bool calcolato = false, rifiutato = false;
    unsigned hash_verificati = 0;
    for (const std::string& campo : campi) {
        const TipoCampo tipo = tipo_campo(campo);
        if (tipo == TipoCampo::Rifiutato) {
            rifiutato = true;
            continue;
        }
        // Hand-copied lines of one nickname must not multiply what a single
        // login costs and how long it holds a hash place.
        if (tipo == TipoCampo::Hash && hash_verificati == HASH_PER_LOGIN) continue;
        bool questo = false;
        if (password_accettata(campo, cred.password, questo)) {
            campo_accettato = campo;
            return 0;
        }
        calcolato = calcolato || questo;
        if (questo) ++hash_verificati;
    }
    if (rifiutato) registra_campo_rifiutato(cred.nick);
    // Every refusal costs one verification, so its time does not tell whether
    // the nickname has an account (or one with a clear or refused field).
    if (!calcolato) verifica_fittizia(cred.password);
    return 1;
}

std::string riga_account(const std::string& nick, const std::string& password) {
    std::string h = hash_password(password);
    if (h.empty()) return "";
    return nick + ":" + h + "\n";
}

void aggiungi_account(int fd, const std::string& riga) {
    std::string testo = finisce_con_a_capo(fd) ? riga : "\n" + riga;
    struct stat st {};
    bool regolare = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ssize_t scritti = write(fd, testo.data(), testo.size());
    if (scritti == static_cast<ssize_t>(testo.size())) return;
    // A full disk or a size limit let only part of the line through: the
    // piece is cut off again, so that no half account is ever left behind.
    if (scritti > 0 && regolare) {
        int esito = ftruncate(fd, st.st_size);
        (void)esito;  // the fatal path below reports the write either way
    }
    if (scritti >= 0) errno = ENOSPC;
    error(storico::FATALE_SCRITTURA);
}
