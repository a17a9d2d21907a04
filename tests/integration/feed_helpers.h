// A watcher of the real server's feed for tests: a connection that sends the
// watch request and decodes the frames with the feed's own reader, every
// wait with a deadline.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "feed.h"
#include "protocol_client.h"

namespace testsupport {

class OsservatoreDiProva {
 public:
    // Connects (from the local address from, when given) and sends the
    // request, with prima before it (a proxy's header) and dopo after it, in one write.
    explicit OsservatoreDiProva(int port, const std::string& from = "", const std::string& dopo = "",
                                const std::string& prima = "")
        : conn_(std::make_unique<ProtocolClient>(port, from)) {
        conn_->send_raw(prima + std::string(1, protocol::OSSERVA) + dopo);
    }
    // Same, to host (such as "::1").
    OsservatoreDiProva(const std::string& host, int port, const std::string& from)
        : conn_(std::make_unique<ProtocolClient>(host, port, from)) {
        conn_->send_raw(std::string(1, protocol::OSSERVA));
    }

    // The next whole frame, or nothing by the deadline (or once the reader
    // has stopped: a refusal, a foreign stream, the end of the connection).
    std::optional<protocol::Istantanea> frame(std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
        const auto until = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            for (protocol::LettoreFeed::Esito e; (e = lettore_.prossimo()) != protocol::LettoreFeed::Esito::Niente;) {
                if (e == protocol::LettoreFeed::Esito::Frame) return lettore_.ultima();
                esito_ = e;
            }
            if (esito_ != protocol::LettoreFeed::Esito::Niente || chiusa_) return std::nullopt;
            auto now = std::chrono::steady_clock::now();
            if (now >= until) return std::nullopt;
            std::string b = conn_->read_some(65536, std::chrono::duration_cast<std::chrono::milliseconds>(until - now));
            if (b.empty()) {
                if (conn_->eof()) chiusa_ = true;
                continue;
            }
            byte_ += b.size();
            lettore_.aggiungi(b.data(), b.size());
        }
    }

    // Reads frames until one satisfies pred; that frame, or nothing by the deadline.
    std::optional<protocol::Istantanea> aspetta(const std::function<bool(const protocol::Istantanea&)>& pred,
                                                std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
        const auto until = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            auto now = std::chrono::steady_clock::now();
            if (now >= until) return std::nullopt;
            auto f = frame(std::chrono::duration_cast<std::chrono::milliseconds>(until - now));
            if (!f) return std::nullopt;
            if (pred(*f)) return f;
        }
    }

    // What the reader made of the stream when it stopped (Rifiutato, ...).
    protocol::LettoreFeed::Esito esito() const { return esito_; }
    const std::string& motivo() const { return lettore_.motivo(); }
    bool chiusa() const { return chiusa_; }
    std::size_t byte_letti() const { return byte_; }
    ProtocolClient* operator->() { return conn_.get(); }

 private:
    std::unique_ptr<ProtocolClient> conn_;
    protocol::LettoreFeed lettore_;
    protocol::LettoreFeed::Esito esito_ = protocol::LettoreFeed::Esito::Niente;
    bool chiusa_ = false;
    std::size_t byte_ = 0;
};

// The player of that nickname in a frame, if listed.
inline const protocol::GiocatoreFeed* giocatore(const protocol::Istantanea& s, const std::string& nick) {
    for (const auto& g : s.giocatori)
        if (g.nick == nick) return &g;
    return nullptr;
}

}  // namespace testsupport
