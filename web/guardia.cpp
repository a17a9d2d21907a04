/*
 * Counts open connections per visitor key and shuts down those whose request comes too slowly. The
 * HTTP callbacks drive it: ammetti() checks the count before a connection is taken, aperta()
 * records it, the request notices move its deadline, and chiusa() removes it. A watch thread
 * started by the constructor scans the same entries at intervals. Both maps and the stop flag are
 * shared between threads under m_, while limiti_ is constant and read without it.
 */
#include "guardia.h"

#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace web {

namespace {

using namespace std::chrono_literals;

// How often the watch thread looks for requests past their deadline: a
// late request is closed at most this much after it.
constexpr auto GIRO = 500ms;

// Big-endian, so the first byte of the address ends up highest in the value: the /64 prefix of an
// IPv6 address.
std::uint64_t primi_otto(const unsigned char* byte) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | byte[i];
    return v;
}

}  // namespace

bool chiave_di(const sockaddr* indirizzo, socklen_t lunghezza, ChiaveVisitatore& chiave) {
    if (indirizzo == nullptr) return false;
    if (indirizzo->sa_family == AF_INET && lunghezza >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        sockaddr_in a{};
        std::memcpy(&a, indirizzo, sizeof a);
        chiave = {false, ntohl(a.sin_addr.s_addr)};
        return true;
    }
    if (indirizzo->sa_family != AF_INET6 || lunghezza < static_cast<socklen_t>(sizeof(sockaddr_in6))) return false;
    sockaddr_in6 a{};
    std::memcpy(&a, indirizzo, sizeof a);
    // A mapped address gets the same key as plain IPv4, so a visitor has one count whichever way
    // it connects. Its last four bytes 1, 2, 3, 4 give 0x01020304, the value ntohl yields above.
    if (IN6_IS_ADDR_V4MAPPED(&a.sin6_addr)) {
        const unsigned char* b = a.sin6_addr.s6_addr + 12;
        chiave = {false, (std::uint64_t{b[0]} << 24) | (std::uint64_t{b[1]} << 16) | (std::uint64_t{b[2]} << 8) | b[3]};
        return true;
    }
    chiave = {true, primi_otto(a.sin6_addr.s6_addr)};
    return true;
}

GuardiaConnessioni::GuardiaConnessioni(const LimitiVisitatore& limiti) : limiti_(limiti) {
    filo_ = std::thread([this] { sorveglia(); });
}

GuardiaConnessioni::~GuardiaConnessioni() {
    {
        std::lock_guard<std::mutex> b(m_);
        fermo_ = true;
    }
    fine_.notify_all();
    if (filo_.joinable()) filo_.join();
}

bool GuardiaConnessioni::fidato(const ChiaveVisitatore& chiave) const {
    return std::find(limiti_.fidati.begin(), limiti_.fidati.end(), chiave) != limiti_.fidati.end();
}

// Only reads the count, which aperta() raises later. With the default limit of 64, an address
// holding 63 is admitted and one holding 64 refused; an address without an IP key, or one listed
// in fidati, is not bounded.
bool GuardiaConnessioni::ammetti(const sockaddr* indirizzo, socklen_t lunghezza) {
    ChiaveVisitatore chiave;
    if (!chiave_di(indirizzo, lunghezza, chiave)) return true;
    if (fidato(chiave)) return true;
    std::lock_guard<std::mutex> b(m_);
    auto it = per_chiave_.find(chiave);
    return it == per_chiave_.end() || it->second < limiti_.per_indirizzo;
}

void GuardiaConnessioni::aperta(MHD_Connection* conn) {
    Voce v;
    v.inizio = std::chrono::steady_clock::now();
    if (const MHD_ConnectionInfo* i = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_CONNECTION_FD))
        v.fd = i->connect_fd;
    const MHD_ConnectionInfo* dove = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    const sockaddr* indirizzo = dove != nullptr ? dove->client_addr : nullptr;
    // The library hands over the address without its length, so the length follows from the
    // family; chiave_di() rejects null and other families.
    const socklen_t lunghezza = indirizzo != nullptr && indirizzo->sa_family == AF_INET6 ? sizeof(sockaddr_in6)
                                                                                         : sizeof(sockaddr_in);
    // Decided once and kept in the entry, so that chiusa() lowers the count exactly when this
    // raised it.
    v.conta = chiave_di(indirizzo, lunghezza, v.chiave) && !fidato(v.chiave);
    std::lock_guard<std::mutex> b(m_);
    if (v.conta) ++per_chiave_[v.chiave];
    voci_[conn] = v;
}

void GuardiaConnessioni::chiusa(MHD_Connection* conn) {
    std::lock_guard<std::mutex> b(m_);
    auto it = voci_.find(conn);
    if (it == voci_.end()) return;
    if (it->second.conta) {
        auto c = per_chiave_.find(it->second.chiave);
        // Dropping the entry at zero keeps the map to addresses that have connections open now.
        if (c != per_chiave_.end() && --c->second == 0) per_chiave_.erase(c);
    }
    voci_.erase(it);
}

void GuardiaConnessioni::riga_arrivata(MHD_Connection* conn) {
    std::lock_guard<std::mutex> b(m_);
    auto it = voci_.find(conn);
    if (it == voci_.end()) return;
    // From here the shorter deadline for the headers runs, measured from now.
    it->second.riga = true;
    it->second.inizio = std::chrono::steady_clock::now();
}

void GuardiaConnessioni::intestazioni_arrivate(MHD_Connection* conn) {
    std::lock_guard<std::mutex> b(m_);
    auto it = voci_.find(conn);
    // Takes the connection out of the deadline check while its answer is made and sent, until
    // richiesta_finita() puts it back.
    if (it != voci_.end()) it->second.in_attesa = false;
}

void GuardiaConnessioni::richiesta_finita(MHD_Connection* conn) {
    std::lock_guard<std::mutex> b(m_);
    auto it = voci_.find(conn);
    if (it == voci_.end()) return;
    // The next request on a kept-alive connection has its own deadline.
    it->second.in_attesa = true;
    it->second.riga = false;
    it->second.inizio = std::chrono::steady_clock::now();
}

unsigned GuardiaConnessioni::aperte_da(const ChiaveVisitatore& chiave) {
    std::lock_guard<std::mutex> b(m_);
    auto it = per_chiave_.find(chiave);
    return it == per_chiave_.end() ? 0 : it->second;
}

// A connection past its deadline is shut down, not closed: the library sees
// the end of the stream on its next poll and closes the descriptor itself,
// after telling chiusa(), which takes the same lock as this does, so a
// descriptor is never shut down once the library has let it go.
void GuardiaConnessioni::chiudi_scaduti(std::chrono::steady_clock::time_point ora) {
    for (auto& [conn, v] : voci_) {
        // With the default 10 s, a connection has 20 s to send its request line, then 10 s from
        // that line for its headers.
        const auto concesso = v.riga ? limiti_.scadenza : 2 * limiti_.scadenza;
        if (!v.in_attesa || v.chiusa || v.fd < 0 || ora - v.inizio < concesso) continue;
        shutdown(v.fd, SHUT_RDWR);
        // The entry stays until the library calls chiusa(), so the mark keeps later rounds from
        // shutting it down again.
        v.chiusa = true;
    }
}

void GuardiaConnessioni::sorveglia() {
    std::unique_lock<std::mutex> b(m_);
    while (!fermo_) {
        // The wait releases m_, letting the notices through between rounds; the predicate ends it
        // at once when the destructor sets fermo_.
        fine_.wait_for(b, GIRO, [this] { return fermo_; });
        if (!fermo_) chiudi_scaduti(std::chrono::steady_clock::now());
    }
}

}  // namespace web
