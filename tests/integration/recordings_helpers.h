// Shared steps of the tests of the recorded matches over the game's port:
// a requester on a connection of its own, from a local address of its own,
// the list and a recording as a peer gets them, and a directory with a
// recording large enough to take a while to send.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "channel.h"
#include "match_helpers.h"
#include "partite.h"

namespace testsupport {


// A connection with a small receive buffer, from a local address of its own.
class Richiedente {
 public:
    Richiedente(int port, const std::string& da, const std::string& richiesta, int rcvbuf = 0) {
        protocol::Destinazione d;
        d.porta = port;
        d.da = da;
        d.rcvbuf = rcvbuf;
        fd_ = protocol::connetti(d);
        if (fd_ >= 0) protocol::invia_tutto(fd_, richiesta.data(), richiesta.size());
    }
    ~Richiedente() {
        if (fd_ >= 0) close(fd_);
    }
    Richiedente(const Richiedente&) = delete;
    Richiedente& operator=(const Richiedente&) = delete;
    bool aperto() const { return fd_ >= 0; }

    // Everything until the server closes, or what came by the deadline.
    std::string tutto(std::chrono::milliseconds deadline = 20s) {
        const auto fine = std::chrono::steady_clock::now() + deadline;
        std::string out;
        char buf[65536];
        for (;;) {
            std::size_t n = 0;
            const auto e = protocol::leggi_qualcosa(fd_, buf, sizeof buf, n, fine);
            if (e != protocol::Esito::Fatto) {
                chiusa_ = e == protocol::Esito::Chiusa;
                return out;
            }
            out.append(buf, n);
        }
    }
    // Reads until the text holds n lines (the answer's header), or the deadline.
    std::string righe(int n, std::chrono::milliseconds deadline = 10s) {
        const auto fine = std::chrono::steady_clock::now() + deadline;
        std::string out;
        while (std::count(out.begin(), out.end(), '\n') < n) {
            char c = 0;
            std::size_t letti = 0;
            if (protocol::leggi_esatti(fd_, &c, 1, letti, fine) != protocol::Esito::Fatto) break;
            out += c;
        }
        return out;
    }
    bool chiusa() const { return chiusa_; }

 private:
    int fd_ = -1;
    bool chiusa_ = false;
};

inline std::optional<protocol::RispostaPartite> risposta(const std::string& testo, std::string& errore) {
    return protocol::leggi_risposta_partite(testo, errore);
}

// The list, as a peer from da gets it.
inline std::vector<protocol::VocePartita> elenco(int port, const std::string& da = "127.0.0.1") {
    Richiedente r(port, da, std::string(1, protocol::ELENCO_PARTITE));
    const std::string testo = r.tutto();
    std::string errore;
    auto a = risposta(testo, errore);
    if (!a || a->tipo != protocol::RispostaPartite::Tipo::Elenco) {
        ADD_FAILURE() << "no list: " << errore << "\n" << testo;
        return {};
    }
    return a->voci;
}

inline const protocol::VocePartita* voce(const std::vector<protocol::VocePartita>& voci, long partita) {
    for (const auto& v : voci)
        if (v.partita == partita) return &v;
    return nullptr;
}

inline std::string chiedi_registrazione(int port, const std::string& id, const std::string& da = "127.0.0.1") {
    Richiedente r(port, da, std::string(1, protocol::RIVEDI_PARTITA) + id);
    return r.tutto();
}

// A directory with a recording that takes a while to send: a peer that
// does not read holds its place.
inline std::string cartella_con_registrazione_grande(std::string& id) {
    std::string dir = make_temp_dir();
    std::filesystem::create_directory(dir + "/partite");
    id = "20260101-000000-000001";
    std::ofstream f(dir + "/partite/" + id + ".partita", std::ios::binary);
    const std::string blocco(1024 * 1024, 'x');
    for (int i = 0; i < 24; ++i) f << blocco;
    return dir;
}

// Room in this test process for a few hundred connections.
inline void descrittori(rlim_t quanti) {
    rlimit l{};
    if (getrlimit(RLIMIT_NOFILE, &l) == 0 && l.rlim_cur < quanti && l.rlim_max >= quanti) {
        l.rlim_cur = quanti;
        setrlimit(RLIMIT_NOFILE, &l);
    }
}


}  // namespace testsupport
