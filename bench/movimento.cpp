#include "movimento.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "channel.h"
#include "protocol.h"
#include "sessione.h"

namespace carico {

namespace {

using Orologio = std::chrono::steady_clock;
constexpr char TASTI[4] = {protocol::SU, protocol::SINISTRA, protocol::GIU, protocol::DESTRA};
constexpr auto LIMITE_RISPOSTA = std::chrono::seconds(10);

struct Mossa {
    ConnessioneInGioco g;
    int dir = 0;
    char buf[256];
    std::size_t len = 0;
    Orologio::time_point inviata;
    bool attiva = true;
};

struct Finestra {
    Orologio::time_point inizio_misura, fine;
};

struct Risultato {
    std::vector<std::uint32_t> campioni;
    int errori = 0, fine_partita = 0;
};

bool invia_mossa(Mossa& m) {
    auto comando = protocol::comando(TASTI[m.dir], m.g.r, m.g.c);
    m.inviata = Orologio::now();
    return invia_tutto(m.g.fd, comando.data(), comando.size());
}

// Whether buf holds a whole answer: a notice, a position reply, or a
// position reply with "+" and its clue text up to the newline.
bool completa(const Mossa& m) {
    if (m.len >= 1 && protocol::e_avviso(m.buf[0])) return true;
    if (m.len < protocol::LUNG_POSIZIONE) return false;
    if (m.buf[2] != protocol::CELLA_INDIZIO_LEGGIBILE) return true;
    return std::memchr(m.buf + protocol::LUNG_POSIZIONE, '\n', m.len - protocol::LUNG_POSIZIONE) != nullptr;
}

// Applies a whole answer: oscillates between two cells, turning when blocked.
void applica(Mossa& m) {
    int r = protocol::coordinata(m.buf[0]);
    int c = protocol::coordinata(m.buf[1]);
    bool mosso = r != m.g.r || c != m.g.c;
    m.dir = mosso ? (m.dir + 2) % 4 : (m.dir + 1) % 4;
    m.g.r = r;
    m.g.c = c;
    m.len = 0;
}

void chiudi(int ep, Mossa& m) {
    epoll_ctl(ep, EPOLL_CTL_DEL, m.g.fd, nullptr);
    m.attiva = false;
}

// Reads what arrived; false when the connection is to be dropped.
void ricevi(int ep, Mossa& m, const Finestra& f, Risultato& ris) {
    ssize_t k = recv(m.g.fd, m.buf + m.len, sizeof m.buf - m.len, MSG_DONTWAIT);
    if (k < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (k <= 0 || m.len + static_cast<std::size_t>(k) >= sizeof m.buf) {
        ++ris.errori;
        chiudi(ep, m);
        return;
    }
    m.len += static_cast<std::size_t>(k);
    if (!completa(m)) return;
    auto ora = Orologio::now();
    if (protocol::e_avviso(m.buf[0])) {
        ++ris.fine_partita;
        chiudi(ep, m);
        return;
    }
    if (m.inviata >= f.inizio_misura && ora <= f.fine) {
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(ora - m.inviata).count();
        ris.campioni.push_back(static_cast<std::uint32_t>(us));
    }
    applica(m);
    if (ora >= f.fine) {
        chiudi(ep, m);
    } else if (!invia_mossa(m)) {
        ++ris.errori;
        chiudi(ep, m);
    }
}

void conta_scaduti(int ep, std::vector<Mossa>& mosse, Risultato& ris) {
    auto ora = Orologio::now();
    for (Mossa& m : mosse) {
        if (m.attiva && ora - m.inviata > LIMITE_RISPOSTA) {
            ++ris.errori;
            chiudi(ep, m);
        }
    }
}

Risultato gira(std::vector<Mossa>& mosse, const Finestra& f) {
    Risultato ris;
    int ep = epoll_create1(EPOLL_CLOEXEC);
    for (std::size_t i = 0; i < mosse.size(); ++i) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = i;
        epoll_ctl(ep, EPOLL_CTL_ADD, mosse[i].g.fd, &e);
        mosse[i].dir = static_cast<int>(i % 4);
        if (!invia_mossa(mosse[i])) {
            ++ris.errori;
            chiudi(ep, mosse[i]);
        }
    }
    epoll_event eventi[256];
    auto attive = [&] {
        for (const Mossa& m : mosse) {
            if (m.attiva) return true;
        }
        return false;
    };
    while (attive()) {
        int n = epoll_wait(ep, eventi, 256, 100);
        for (int i = 0; i < n; ++i) ricevi(ep, mosse[eventi[i].data.u64], f, ris);
        if (n == 0) conta_scaduti(ep, mosse, ris);
    }
    close(ep);
    return ris;
}

}  // namespace

std::vector<ConnessioneInGioco> entra_tutti(int porta, const std::string& prefisso, int da, int n,
                                            const std::string& password, int paralleli, int& falliti) {
    std::vector<ConnessioneInGioco> tutti(static_cast<std::size_t>(n));
    std::atomic<int> prossimo{0};
    std::atomic<int> ko{0};
    std::vector<std::thread> lavoratori;
    for (int t = 0; t < paralleli; ++t) {
        lavoratori.emplace_back([&] {
            for (int k = prossimo++; k < n; k = prossimo++) {
                tutti[static_cast<std::size_t>(k)] = entra(porta, prefisso + std::to_string(da + k), password,
                                                           std::chrono::seconds(30));
                if (tutti[static_cast<std::size_t>(k)].fd < 0) ++ko;
            }
        });
    }
    for (std::thread& t : lavoratori) t.join();
    falliti = ko.load();
    std::vector<ConnessioneInGioco> entrati;
    for (const ConnessioneInGioco& g : tutti) {
        if (g.fd >= 0) entrati.push_back(g);
    }
    return entrati;
}

bool finisci_con_un_bot(int porta, const std::string& nome) {
    bot::Impostazioni imp;
    imp.porta = porta;
    imp.nick = nome + "-" + std::to_string(getpid());
    imp.password = nome;
    imp.pausa_min = imp.pausa_max = bot::Millis(0);
    imp.partite_max = 1;
    // Past the match clock a lone player's move wins by score.
    imp.limite_risposta = std::chrono::seconds(130);
    return bot::gioca(imp).partite == 1;
}

EsitoMovimento muovi(std::vector<ConnessioneInGioco> giocatori, double riscaldamento, double secondi, int thread) {
    std::vector<std::vector<Mossa>> gruppi(static_cast<std::size_t>(thread));
    for (std::size_t i = 0; i < giocatori.size(); ++i) {
        Mossa m;
        m.g = giocatori[i];
        gruppi[i % gruppi.size()].push_back(m);
    }
    auto ora = Orologio::now();
    Finestra f;
    f.inizio_misura = ora +
                      std::chrono::duration_cast<Orologio::duration>(std::chrono::duration<double>(riscaldamento));
    f.fine = f.inizio_misura + std::chrono::duration_cast<Orologio::duration>(std::chrono::duration<double>(secondi));

    std::vector<Risultato> risultati(gruppi.size());
    std::vector<std::thread> lavoratori;
    for (std::size_t t = 0; t < gruppi.size(); ++t) {
        lavoratori.emplace_back([&, t] { risultati[t] = gira(gruppi[t], f); });
    }
    for (std::thread& t : lavoratori) t.join();

    EsitoMovimento esito;
    std::vector<std::uint32_t> tutti;
    for (const Risultato& r : risultati) {
        tutti.insert(tutti.end(), r.campioni.begin(), r.campioni.end());
        esito.errori += r.errori;
        esito.fine_partita += r.fine_partita;
    }
    esito.sommario = riassumi(std::move(tutti), secondi);
    for (const ConnessioneInGioco& g : giocatori) close(g.fd);
    return esito;
}

}  // namespace carico
