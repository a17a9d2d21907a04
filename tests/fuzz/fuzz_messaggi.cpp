// The decoders of the game's messages on any bytes: none reads past what it
// is given, none says a message takes more bytes than came, and whatever a
// decoder accepts its encoder writes back as the same bytes (or, for the
// texts, as bytes that read back the same); the answers about recorded
// matches too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "messaggi.h"
#include "partite.h"
#include "registrazione.h"

namespace {

void verifica(bool condizione) {
    if (!condizione) std::abort();
}

void richiesta(const char* b, std::size_t n) {
    const protocol::Richiesta r = protocol::leggi_richiesta(b, n);
    verifica(n == 0 ? r.codice == 0 && r.testo.empty() : r.codice == b[0]);
    verifica(r.testo.size() + 1 <= n || r.testo.empty());
    verifica(r.testo.find('\0') == std::string_view::npos);
    protocol::Credenziali c;
    if (protocol::leggi_credenziali(r.testo, c)) {
        const std::string di_nuovo = protocol::richiesta_sportello(r.codice, c.nick, c.password);
        verifica(di_nuovo.substr(1) == r.testo);
        verifica(c.nick == protocol::nick_della_richiesta(r.testo));
    }
}

void gioco(const char* b, std::size_t n) {
    const protocol::Comando c = protocol::leggi_comando(b, n);
    verifica(c.con_posizione == (n >= protocol::LUNG_COMANDO));
    if (c.con_posizione) {
        const auto di_nuovo = protocol::comando(c.tasto, c.riga, c.colonna);
        verifica(std::string_view(di_nuovo.data(), di_nuovo.size()) == std::string_view(b, di_nuovo.size()));
    }
    const protocol::RispostaMossa r = protocol::leggi_risposta_mossa(b, n);
    verifica(r.lunghezza <= n);
    verifica((r.tipo == protocol::TipoRisposta::Incompleta) == (r.lunghezza == 0));
    if (r.tipo == protocol::TipoRisposta::Posizione) {
        const auto di_nuovo = protocol::posizione(r.pos.riga, r.pos.colonna, r.pos.cella);
        verifica(std::string_view(di_nuovo.data(), di_nuovo.size()) == std::string_view(b, di_nuovo.size()));
    }
    if (const auto s = protocol::leggi_tempo(b, n)) {
        const auto di_nuovo = protocol::risposta_tempo(*s);
        verifica(std::string_view(di_nuovo.data(), di_nuovo.size()) == std::string_view(b, di_nuovo.size()));
    }
}

void testi(const char* b, std::size_t n) {
    const std::string_view testo(b, n);
    if (const auto t = protocol::leggi_testo_indizio(testo)) {
        verifica(protocol::dentro_mappa(t->riga, t->colonna));
        char buf[128];
        const int k = protocol::scrivi_testo_indizio(buf, sizeof buf, *t);
        verifica(k > 0);
        const auto di_nuovo = protocol::leggi_testo_indizio(std::string_view(buf, static_cast<std::size_t>(k)));
        verifica(di_nuovo && di_nuovo->riga == t->riga && di_nuovo->colonna == t->colonna &&
                 di_nuovo->tesoro == t->tesoro);
    }
    const std::vector<protocol::GiocatoreInfo> giocatori = protocol::leggi_info_utenti(testo);
    for (const protocol::GiocatoreInfo& g : giocatori) {
        verifica(g.nick.size() < n);
        // A nickname with a NUL cannot be written back as a C string.
        if (g.nick.find('\0') != std::string::npos) continue;
        std::vector<char> buf(g.nick.size() + 256);
        const int k = protocol::scrivi_riga_info(buf.data(), buf.size(), g.nick.c_str(), g.riga, g.colonna, g.punteggio,
                                                 g.assente);
        verifica(k > 0 && buf[static_cast<std::size_t>(k) - 1] == '\n');
        const auto di_nuovo = protocol::leggi_riga_info(std::string_view(buf.data(), static_cast<std::size_t>(k) - 1));
        verifica(di_nuovo && di_nuovo->nick == g.nick && di_nuovo->riga == g.riga && di_nuovo->colonna == g.colonna &&
                 di_nuovo->punteggio == g.punteggio && di_nuovo->assente == g.assente);
    }
}

// The answers about recorded matches: a list written again reads back as
// the same list, a recording's bytes lie within what came, and the outcome
// of a recording's tail is one its own line would give.
void partite(const char* b, std::size_t n) {
    const std::string_view testo(b, n);
    std::string errore;
    if (const auto r = protocol::leggi_risposta_partite(testo, errore)) {
        verifica(r->voci.size() <= protocol::PARTITE_ELENCATE);
        if (r->tipo == protocol::RispostaPartite::Tipo::Elenco) {
            const std::string di_nuovo = protocol::codifica_elenco(r->voci);
            std::string altro;
            const auto riletta = protocol::leggi_risposta_partite(di_nuovo, altro);
            verifica(riletta && riletta->voci.size() == r->voci.size());
            for (std::size_t i = 0; i < r->voci.size(); ++i) {
                const protocol::VocePartita &a = r->voci[i], &z = riletta->voci[i];
                verifica(a.id == z.id && a.partita == z.partita && a.inizio == z.inizio && a.stato == z.stato &&
                         a.esito.modo == z.esito.modo && a.esito.indizi == z.esito.indizi &&
                         a.esito.vincitore == z.esito.vincitore);
            }
        }
        if (r->tipo == protocol::RispostaPartite::Tipo::Registrazione)
            verifica(r->corpo.data() >= b && r->corpo.data() + r->corpo.size() == b + n);
    } else {
        verifica(!errore.empty());
    }
    if (const auto e = protocol::esito_in_coda(testo, 1)) {
        verifica(e->indizi >= 0 && e->indizi <= 4);
        verifica((e->modo == protocol::Modo::Nessuno) == e->vincitore.empty());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
    const char* b = reinterpret_cast<const char*>(dati);
    richiesta(b, n);
    gioco(b, n);
    testi(b, n);
    partite(b, n);
    return 0;
}
