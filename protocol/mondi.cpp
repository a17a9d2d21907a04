/*
 * Builds a list of worlds from a text with one "nome host porta" per line. leggi_mondi loads the
 * file whole, leggi_mondi_testo cuts it into numbered lines, and leggi_riga either adds a world or
 * records why the line was refused. A bad line costs only itself, while a file that cannot be read
 * gives an empty list with errore set. Duplicates and the limit are judged against the worlds
 * accepted so far, so the first line with a name wins.
 */
#include "mondi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "port.h"

namespace protocol {

namespace {

bool spazio(char c) { return c == ' ' || c == '\t'; }

// Splits a line into at most four blank-separated words: a fourth means too many.
std::vector<std::string_view> parole(std::string_view riga) {
    // The words are views into riga and last only as long as its text. Stopping at four bounds the
    // work on a long line and is still enough for controlla to see that there are not three.
    std::vector<std::string_view> fuori;
    std::size_t i = 0;
    while (i < riga.size() && fuori.size() < 4) {
        while (i < riga.size() && spazio(riga[i])) ++i;
        if (i == riga.size()) break;
        const std::size_t inizio = i;
        while (i < riga.size() && !spazio(riga[i])) ++i;
        fuori.push_back(riga.substr(inizio, i - inizio));
    }
    return fuori;
}

bool vuota_o_commento(std::string_view riga) {
    std::size_t i = 0;
    while (i < riga.size() && spazio(riga[i])) ++i;
    return i == riga.size() || riga[i] == '#';
}

// The reason a line of a world is refused, or an empty text.
std::string controlla(const std::vector<std::string_view>& campi, Mondo& mondo) {
    // Checks run from left to right and the first failure gives the reason. nome and host are
    // filled only once all three fields have passed.
    if (campi.size() != 3) return "attesi tre campi: nome host porta";
    if (!nome_mondo_valido(campi[0])) return "nome non valido (a-z, 0-9 e -, non in testa, al massimo 32)";
    if (!host_mondo_valido(campi[1])) return "host non valido";
    // parse_port takes a C string and the field is a view into a longer line, so it needs its own
    // terminated copy.
    const std::string porta(campi[2]);
    if (!parse_port(porta.c_str(), mondo.porta)) return "porta non valida (da 1 a 65535)";
    mondo.nome = std::string(campi[0]);
    mondo.host = std::string(campi[1]);
    return {};
}

void leggi_riga(std::string_view riga, std::size_t numero, ElencoMondi& elenco) {
    // Lets files with "\r\n" line ends through; otherwise the "\r" would stick to the port.
    if (!riga.empty() && riga.back() == '\r') riga.remove_suffix(1);
    if (riga.size() > MONDI_RIGA_MAX) {
        elenco.scartate.push_back({numero, "riga troppo lunga"});
        return;
    }
    // A C string ends at its first NUL, so parse_port would be handed only the start of a port
    // that held one.
    if (riga.find('\0') != std::string_view::npos) {
        elenco.scartate.push_back({numero, "carattere nullo"});
        return;
    }
    if (vuota_o_commento(riga)) return;
    Mondo mondo;
    std::string motivo = controlla(parole(riga), mondo);
    // The duplicate test comes before the limit, so a repeated name is reported as such even when
    // the list is full. Refused lines do not use up places.
    if (motivo.empty() && trova_mondo(elenco, mondo.nome) != nullptr) motivo = "mondo " + mondo.nome + " già elencato";
    if (motivo.empty() && elenco.mondi.size() >= MONDI_MAX) motivo = "troppi mondi";
    if (!motivo.empty()) {
        elenco.scartate.push_back({numero, std::move(motivo)});
        return;
    }
    elenco.mondi.push_back(std::move(mondo));
}

}  // namespace

bool nome_mondo_valido(std::string_view nome) {
    if (nome.empty() || nome.size() > MONDO_NOME_MAX || nome.front() == '-') return false;
    for (const char c : nome) {
        // Plain ranges rather than isalnum keep the answer independent of the locale.
        const bool buono = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!buono) return false;
    }
    return true;
}

bool host_mondo_valido(std::string_view host) {
    if (host.empty() || host.size() > MONDO_HOST_MAX || host.front() == '-') return false;
    for (const char c : host) {
        const bool buono = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == ':' || c == '_';
        if (!buono) return false;
    }
    return true;
}

ElencoMondi leggi_mondi_testo(std::string_view testo) {
    ElencoMondi elenco;
    std::size_t numero = 0;
    while (!testo.empty()) {
        // Blank lines and comments count too, so the number matches the one an editor shows. A
        // final "\n" does not add an empty line.
        ++numero;
        const std::size_t fine = testo.find('\n');
        const std::string_view riga = testo.substr(0, fine);
        leggi_riga(riga, numero, elenco);
        if (fine == std::string_view::npos) break;
        testo.remove_prefix(fine + 1);
    }
    return elenco;
}

namespace {

// The whole file, or false with a reason.
bool leggi_file(const std::string& percorso, std::string& testo, std::string& errore) {
    // O_NONBLOCK keeps the open from hanging on a FIFO with no writer; fstat then turns away
    // whatever is not a regular file.
    const int fd = ::open(percorso.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        errore = percorso + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool fatto = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!fatto) errore = percorso + ": non è un file";
    char blocco[4096];
    while (fatto) {
        const ssize_t n = ::read(fd, blocco, sizeof blocco);
        // A read interrupted by a signal is tried again; any other error ends the loop, and so
        // does 0, the end of the file, which alone counts as success.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) errore = percorso + ": " + std::strerror(errno);
            fatto = n == 0;
            break;
        }
        // Tested before appending, so testo never grows past MONDI_BYTE_MAX, even if the file
        // grows while it is read. After a failure testo may hold part of the file, which
        // leggi_mondi drops.
        if (testo.size() + static_cast<std::size_t>(n) > MONDI_BYTE_MAX) {
            errore = percorso + ": file troppo grande";
            fatto = false;
            break;
        }
        testo.append(blocco, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return fatto;
}

}  // namespace

ElencoMondi leggi_mondi(const std::string& percorso) {
    std::string testo;
    std::string errore;
    if (!leggi_file(percorso, testo, errore)) {
        ElencoMondi vuoto;
        vuoto.errore = std::move(errore);
        return vuoto;
    }
    return leggi_mondi_testo(testo);
}

std::string descrivi_scartata(const std::string& percorso, const RigaScartata& scartata) {
    // Gives for example "mondi.txt:3: troppi mondi".
    return percorso + ":" + std::to_string(scartata.riga) + ": " + scartata.motivo;
}

// Compares whole names, case included. The pointer leads into elenco.mondi, so adding a world may
// leave it dangling; nullptr means no such name.
const Mondo* trova_mondo(const ElencoMondi& elenco, std::string_view nome) {
    for (const Mondo& m : elenco.mondi) {
        if (m.nome == nome) return &m;
    }
    return nullptr;
}

}  // namespace protocol
