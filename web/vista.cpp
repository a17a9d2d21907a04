/*
 * Keeps the current view of the match together with its JSON. A new frame or the loss of the feed
 * builds a fresh Vista, which pubblica numbers, encodes and swaps in under the mutex. Readers get
 * a shared pointer from attuale, so they never see a view half built. The fields that carry state
 * from one view to the next have no lock, so nuovo_frame and feed_perso must not run at the same
 * time.
 */
#include "vista.h"

#include "testi.h"
#include "testo.h"

namespace web {

const char* nome_stato(protocol::StatoPartita s) {
    switch (s) {
        case protocol::StatoPartita::InCorso: return "in_corso";
        case protocol::StatoPartita::Finita: return "finita";
        // Leaves the switch for the final return, which also catches a value outside the
        // enumeration.
        case protocol::StatoPartita::Attesa: break;
    }
    return "attesa";
}

namespace {

const char* nome_modo(protocol::Modo m) {
    switch (m) {
        case protocol::Modo::Tesoro: return "tesoro";
        case protocol::Modo::Tempo: return "tempo";
        case protocol::Modo::Nessuno: break;
    }
    return "nessuno";
}

// The key is written unescaped, so it must hold nothing JSON would need to escape. Pass virgola as
// false for the last member of an object, since JSON allows no trailing comma.
void numero(std::string& out, const char* chiave, long valore, bool virgola = true) {
    out += '"';
    out += chiave;
    out += "\":";
    out += std::to_string(valore);
    if (virgola) out += ',';
}

// Ends with a comma, so another member must follow. A player's letter comes from its index, so the
// order of the vector matters.
void giocatori_json(std::string& out, const std::vector<protocol::GiocatoreFeed>& giocatori) {
    out += "\"giocatori\":[";
    for (std::size_t i = 0; i < giocatori.size(); ++i) {
        const auto& g = giocatori[i];
        // Its letter on the grid and its line, as the page writes them.
        out += i ? ",{\"glifo\":" : "{\"glifo\":";
        json(out, glifo(i));
        out += ",\"testo\":";
        json(out, testo_giocatore(g));
        out += ",\"nick\":";
        json(out, g.nick);
        out += ',';
        numero(out, "riga", g.riga);
        numero(out, "colonna", g.colonna);
        numero(out, "indizi", g.indizi);
        // -1 while it plays; else the seconds its place is still kept.
        numero(out, "assente", g.assente, false);
        out += '}';
    }
    out += "],";
}

void esito_json(std::string& out, const protocol::EsitoFeed& e) {
    // Its line, as the page writes it.
    out += "{\"testo\":";
    json(out, testo_esito(e));
    out += ',';
    numero(out, "partita", e.partita);
    out += "\"modo\":\"";
    // Needs no escaping, as nome_modo returns one of three plain words.
    out += nome_modo(e.modo);
    out += "\",\"vincitore\":";
    json(out, e.vincitore);
    out += ',';
    numero(out, "indizi", e.indizi, false);
    out += '}';
}

void esiti_json(std::string& out, const std::vector<protocol::EsitoFeed>& esiti) {
    out += "\"esiti\":[";
    for (std::size_t i = 0; i < esiti.size(); ++i) {
        if (i) out += ',';
        esito_json(out, esiti[i]);
    }
    out += "],";
}

void classifica_json(std::string& out, const protocol::Istantanea& s) {
    out += "\"classifica\":[";
    // With 35 rows 20 are written, with 3 all 3; the count sent after the array comes from the
    // frame, not from n.
    std::size_t n = std::min(s.classifica.size(), CLASSIFICA_MOSTRATA);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& c = s.classifica[i];
        out += i ? ",{\"nick\":" : "{\"nick\":";
        json(out, c.nick);
        out += ',';
        numero(out, "tesoro", c.tesoro);
        numero(out, "tempo", c.tempo, false);
        out += '}';
    }
    out += "],";
    numero(out, "nicknames_in_classifica", s.nicknames_in_classifica);
}

// Written last in the object, hence no comma after the bracket.
void mappa_json(std::string& out, const std::vector<std::string>& mappa) {
    out += "\"mappa\":[";
    for (std::size_t i = 0; i < mappa.size(); ++i) {
        if (i) out += ',';
        json(out, mappa[i]);
    }
    out += ']';
}

}  // namespace

// The pieces bring their own commas, so a new member must go before mappa_json or the object ends
// up malformed.
std::string json_di(const Vista& v) {
    const auto& s = v.partita;
    std::string out = "{";
    numero(out, "versione", v.versione);
    out += v.raggiungibile ? "\"raggiungibile\":true," : "\"raggiungibile\":false,";
    out += v.mai_visto ? "\"mai_visto\":true," : "\"mai_visto\":false,";
    numero(out, "partita", s.partita);
    numero(out, "secondi", s.secondi);
    numero(out, "durata", protocol::DURATA_PARTITA);
    out += "\"stato\":\"";
    out += nome_stato(s.stato);
    out += "\",\"testo_stato\":";
    json(out, testo_stato(v.mai_visto, v.raggiungibile, s));
    out += ',';
    giocatori_json(out, s.giocatori);
    esiti_json(out, v.esiti);
    classifica_json(out, s);
    mappa_json(out, s.mappa);
    out += "}\n";
    return out;
}

// Publishes an empty view with version 0, so attuale has something to return before the first
// frame.
Vetrina::Vetrina() {
    Vista v;
    v.json = json_di(v);
    vista_ = std::make_shared<const Vista>(std::move(v));
}

void Vetrina::nuovo_frame(const protocol::Istantanea& s) {
    // A match is told apart by its number within the server's run: after a
    // restart the numbers start again, and match 1 of the new run is new.
    if (s.esito && (esiti_.empty() || esiti_.front().partita != s.esito->partita || avvio_esito_ != s.avvio)) {
        esiti_.push_front(*s.esito);
        avvio_esito_ = s.avvio;
        // Runs after the push, so a sixth outcome drops the oldest one at the back.
        if (esiti_.size() > ESITI_MOSTRATI) esiti_.pop_back();
    }
    // Kept for feed_perso, which shows this frame again.
    ultima_ = s;
    mai_visto_ = false;
    Vista v;
    v.raggiungibile = true;
    v.partita = s;
    pubblica(std::move(v));
}

// Each call publishes a new version, even if the feed was already lost. Before the first frame,
// mai_visto_ stays true and ultima_ is still default-built.
void Vetrina::feed_perso() {
    // The last known match stays on the page, under the notice.
    Vista v;
    v.raggiungibile = false;
    v.partita = ultima_;
    pubblica(std::move(v));
}

void Vetrina::pubblica(Vista v) {
    v.versione = ++versione_;
    v.mai_visto = mai_visto_;
    v.esiti.assign(esiti_.begin(), esiti_.end());
    // The version, mai_visto and the outcomes must be set by now, because json_di writes them into
    // the text. Encoding before taking the lock keeps readers waiting only for the pointer swap.
    v.json = json_di(v);
    auto nuova = std::make_shared<const Vista>(std::move(v));
    std::lock_guard<std::mutex> blocco(mutex_);
    vista_ = std::move(nuova);
}

std::shared_ptr<const Vista> Vetrina::attuale() const {
    // The lock covers the copy of the pointer; the caller's copy then keeps that view alive after
    // a newer one replaces it.
    std::lock_guard<std::mutex> blocco(mutex_);
    return vista_;
}

}  // namespace web
