#include "worlds_loop.h"

#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "signals.h"
#include "worlds_screen.h"

namespace tesoro {

namespace {

// After a failure the next try waits this long at first, twice as long each
// time after, up to the bound: a world that is down is not hammered, one
// that comes back shows within a few seconds.
constexpr std::chrono::milliseconds PRIMA_ATTESA{500};
constexpr std::chrono::milliseconds MASSIMA_ATTESA{5000};
// A feed that sends nothing for this long is taken for lost (a server sends
// a frame at least once a second).
constexpr std::chrono::seconds SILENZIO{5};
// Readable keyboard with no key for this many passes in a row: the input is gone.
constexpr int MAX_LETTURE_VUOTE = 3;

// The first address of the world's host for a TCP connection.
bool risolvi(const protocol::Mondo& m, sockaddr_storage& dove, socklen_t& lunghezza) {
    addrinfo chiesto{};
    chiesto.ai_socktype = SOCK_STREAM;
    chiesto.ai_flags = AI_NUMERICSERV;
    addrinfo* trovati = nullptr;
    const std::string porta = std::to_string(m.porta);
    if (getaddrinfo(m.host.c_str(), porta.c_str(), &chiesto, &trovati) != 0 || trovati == nullptr) return false;
    const bool entra = trovati->ai_addrlen <= sizeof dove;
    if (entra) {
        std::memcpy(&dove, trovati->ai_addr, trovati->ai_addrlen);
        lunghezza = trovati->ai_addrlen;
    }
    freeaddrinfo(trovati);
    return entra;
}

}  // namespace

SceltaMondo::SceltaMondo(ElencoVivo& elenco, Terminale& terminale) : elenco_(elenco), terminale_(terminale) {
    for (std::size_t i = 0; i < elenco_.quanti(); ++i) canali_.push_back(std::make_unique<Canale>());
}

SceltaMondo::~SceltaMondo() { chiudiTutti(); }

void SceltaMondo::chiudiTutti() {
    for (auto& c : canali_) c->feed.chiudi();
}

void SceltaMondo::apriDovuti(Orologio::time_point ora) {
    for (std::size_t i = 0; i < canali_.size(); ++i) {
        Canale& c = *canali_[i];
        if (c.feed.aperto() || ora < c.prossimo) continue;
        sockaddr_storage dove{};
        socklen_t lunghezza = 0;
        if (!risolvi(elenco_.mondo(i).mondo, dove, lunghezza) || !c.feed.apri(dove, lunghezza, ora)) {
            perso(i, ora);
            continue;
        }
        c.ultimoFrame = ora;
    }
}

void SceltaMondo::perso(std::size_t i, Orologio::time_point ora) {
    Canale& c = *canali_[i];
    elenco_.perso(i, c.feed.aperto() && c.feed.rifiutato());
    c.feed.chiudi();
    c.attesa = c.attesa.count() == 0 ? PRIMA_ATTESA : std::min(c.attesa * 2, MASSIMA_ATTESA);
    c.prossimo = ora + c.attesa;
}

void SceltaMondo::servi(std::size_t i, Orologio::time_point ora) {
    Canale& c = *canali_[i];
    if (!c.feed.aperto()) return;
    switch (c.feed.servi(ora)) {
        case CollegamentoFeed::Esito::Niente:
            if (ora - c.ultimoFrame > SILENZIO) perso(i, ora);
            break;
        case CollegamentoFeed::Esito::Frame:
            elenco_.frame(i, c.feed.ultima());
            c.ultimoFrame = ora;
            c.attesa = std::chrono::milliseconds{0};
            break;
        case CollegamentoFeed::Esito::Perso: perso(i, ora); break;
    }
}

int SceltaMondo::attesaMs(Orologio::time_point ora) const {
    // At most a second, so that deadlines and silences are checked.
    auto fino = ora + std::chrono::seconds(1);
    for (const auto& c : canali_)
        if (!c->feed.aperto()) fino = std::min(fino, c->prossimo);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(fino - ora).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, 1000));
}

bool SceltaMondo::leggiTasti(bool leggibile, bool chiusa, Scelta& scelta) {
    bool qualcosa = false;
    // Bounded: a key repeat cannot keep the loop here.
    for (int n = 0; n < 256; ++n) {
        const int k = terminale_.tasto();
        if (k < 0) break;
        qualcosa = true;
        const AzioneMondi a = elenco_.tasto(k);
        if (a != AzioneMondi::Nessuna) {
            scelta.azione = a;
            scelta.mondo = elenco_.scelto();
            return true;
        }
    }
    lettureVuote_ = (leggibile && !qualcosa) ? lettureVuote_ + 1 : 0;
    if (chiusa || lettureVuote_ >= MAX_LETTURE_VUOTE) {
        scelta.azione = AzioneMondi::Esci;
        return true;
    }
    return false;
}

Scelta SceltaMondo::esegui() {
    Scelta scelta;
    lettureVuote_ = 0;
    for (;;) {
        const auto ora = Orologio::now();
        apriDovuti(ora);
        terminale_.disegna(componiMondi(elenco_, terminale_.righe(), terminale_.colonne()));
        std::vector<pollfd> attese = {{STDIN_FILENO, POLLIN, 0}, {pipeSegnali(), POLLIN, 0}};
        for (const auto& c : canali_) attese.push_back({c->feed.fd(), c->feed.eventi(), 0});
        const int pronti = poll(attese.data(), attese.size(), attesaMs(ora));
        if (pronti > 0 && (attese[1].revents & POLLIN) && segnaleArrivato() != 0) {
            scelta.azione = AzioneMondi::Esci;
            scelta.segnale = true;
            break;
        }
        const auto dopo = Orologio::now();
        for (std::size_t i = 0; i < canali_.size(); ++i) servi(i, dopo);
        const bool leggibile = pronti > 0 && (attese[0].revents & POLLIN) != 0;
        const bool chiusa = pronti > 0 && (attese[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        if (leggiTasti(leggibile, chiusa, scelta)) break;
    }
    chiudiTutti();
    return scelta;
}

}  // namespace tesoro
