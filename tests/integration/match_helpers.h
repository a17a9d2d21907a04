// Protocol sequences that the integration tests share: a logged-in player, a
// walk over the dumped map to the cell next to a target, the clue chain, and
// checks on log lines.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "path.h"
#include "protocol.h"
#include "protocol_client.h"
#include "server_process.h"

namespace testsupport {

using namespace std::chrono_literals;

// The timestamp text as a regular expression.
inline const std::string kData = R"(\d{1,2}/\d{1,2}/\d{4} Ora :\(\d{1,2}:\d{1,2}:\d{1,2}\))";

// Escapes the regular-expression characters of a literal text.
inline std::string re_quote(const std::string& text) {
    static const std::string special = R"(\^$.|?*+()[]{})";
    std::string out;
    for (char ch : text) {
        if (special.find(ch) != std::string::npos) out += '\\';
        out += ch;
    }
    return out;
}

// Number of lines of log that match the pattern exactly (a whole line).
inline int lines_matching(const std::string& log, const std::string& pattern) {
    const std::regex re(pattern);
    int n = 0;
    std::size_t start = 0;
    while (start < log.size()) {
        auto end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        if (std::regex_match(log.substr(start, end - start), re)) ++n;
        start = end + 1;
    }
    return n;
}

// Polls the log until a line matches the pattern (count times) or the deadline passes.
inline bool wait_for_line(const ServerProcess& server, const std::string& pattern, std::chrono::milliseconds deadline,
                          int count = 1) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (true) {
        if (lines_matching(server.log(), pattern) >= count) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(20ms);
    }
}

// One player on one connection, with the position that the server last answered.
struct GiocatoreDiProva {
    std::unique_ptr<ProtocolClient> conn;
    std::string nick;
    std::string pwd;
    int r = -1;
    int c = -1;
    int presi = 0;  // clues of the chain taken so far: 0 to 4

    ProtocolClient* operator->() { return conn.get(); }
};

// Logs the player in on its open connection and reads the spawn.
inline testing::AssertionResult accedi(GiocatoreDiProva& g) {
    char reply = g.conn->login(g.nick, g.pwd);
    if (reply != 'y') return testing::AssertionFailure() << "login of " << g.nick << " answered '" << reply << "'";
    auto pos = g.conn->read_pos();
    if (!pos.ok) return testing::AssertionFailure() << "no spawn message for " << g.nick;
    if (pos.code != 'O') return testing::AssertionFailure() << "spawn code '" << pos.code << "'";
    g.r = pos.r;
    g.c = pos.c;
    g.presi = 0;
    return testing::AssertionSuccess();
}

// Connects (from the local address from, when given), registers the
// nickname and logs it in.
inline testing::AssertionResult entra(int port, GiocatoreDiProva& g, const std::string& nick,
                                      const std::string& pwd = "pw", const std::string& from = "") {
    g.conn = std::make_unique<ProtocolClient>(port, from);
    g.nick = nick;
    g.pwd = pwd;
    char reply = g.conn->registra(nick, pwd);
    if (reply != 'y') return testing::AssertionFailure() << "registration of " << nick << " answered '" << reply << "'";
    return accedi(g);
}

// Registers a nickname on a connection of its own, which then exits. It
// returns once the server has closed that connection, so the exit's log line
// is written before the caller looks at the log.
inline testing::AssertionResult registra_su_porta(int port, const std::string& nick, const std::string& pwd) {
    ProtocolClient c(port);
    char reply = c.registra(nick, pwd);
    c.send_raw("c");
    if (!c.wait_closed()) return testing::AssertionFailure() << "the server kept the connection of " << nick << " open";
    if (reply != 'y') return testing::AssertionFailure() << "registration of " << nick << " answered '" << reply << "'";
    return testing::AssertionSuccess();
}

inline bool nella_mappa(int r, int c) { return protocol::dentro_mappa(r, c); }

inline std::pair<int, int> bersaglio(char key, int r, int c) {
    std::pair<int, int> n;
    protocol::cella_bersaglio(key, r, c, n.first, n.second);
    return n;
}

inline constexpr std::array<char, 4> kTasti = {protocol::SU, protocol::SINISTRA, protocol::GIU, protocol::DESTRA};

// Can a player who holds the first `presi` clues of the chain walk onto this cell?
// Free cells yes; a clue only while it is locked for the player; the treasure
// only without clue 3; obstacles never.
inline bool calpestabile(const MapDump& m, int r, int c, int presi) {
    char cell = m.cells[r][c];
    if (cell == ' ') return true;
    if (cell >= '0' && cell <= '3') return cell - '0' > presi;
    if (cell == '@') return presi < 4;
    return false;
}

// Shortest list of keys that takes a player from (r, c) to a cell next to (tr, tc),
// avoiding the blocked cells; the last element is the key that then bumps into the target.
inline std::optional<std::vector<char>> percorso(const MapDump& m, int r, int c, int tr, int tc, int presi,
                                                 const std::set<std::pair<int, int>>& bloccate) {
    auto keys = protocol::percorso_piu_breve(
        r, c, std::string_view(kTasti.data(), kTasti.size()), [&](int nr, int nc) { return nr == tr && nc == tc; },
        [&](int nr, int nc) {
            return calpestabile(m, nr, nc, presi) && !bloccate.count({nr, nc});
        });
    if (!keys) return std::nullopt;
    return std::vector<char>(keys->begin(), keys->end());
}

// Walks the player to a cell next to (tr, tc); *key gets the key that then bumps
// into it. Cells where another player answers "O" are walked around.
inline testing::AssertionResult cammina_vicino(GiocatoreDiProva& g, const MapDump& m, int tr, int tc, char* key) {
    std::set<std::pair<int, int>> bloccate;
    for (int tentativi = 0; tentativi < 50; ++tentativi) {
        auto keys = percorso(m, g.r, g.c, tr, tc, g.presi, bloccate);
        if (!keys) {
            // Perhaps another player stands in the only way: let it move on.
            bloccate.clear();
            std::this_thread::sleep_for(50ms);
            continue;
        }
        bool replan = false;
        for (std::size_t i = 0; i + 1 < keys->size() && !replan; ++i) {
            auto [nr, nc] = bersaglio((*keys)[i], g.r, g.c);
            auto a = decode_answer(g.conn->move((*keys)[i], g.r, g.c));
            if (a.kind != Answer::Position)
                return testing::AssertionFailure() << "walking got a non-position answer '" << a.code << "'";
            if (a.code == 'O' && a.r == g.r && a.c == g.c) {
                bloccate.insert({nr, nc});
                replan = true;
            } else if (a.code != ' ' || a.r != nr || a.c != nc) {
                return testing::AssertionFailure() << "step to [" << nr << "][" << nc << "] answered [" << a.r << "]["
                                                   << a.c << "] '" << a.code << "'";
            } else {
                g.r = nr;
                g.c = nc;
            }
        }
        if (replan) continue;
        *key = keys->back();
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "could not get from [" << g.r << "][" << g.c << "] next to [" << tr << "]["
                                       << tc << "]";
}

// Walks the player next to (tr, tc) and bumps into it; *bump gets the raw answer.
inline testing::AssertionResult cammina_e_urta(GiocatoreDiProva& g, const MapDump& m, int tr, int tc,
                                               std::string* bump) {
    char key = 0;
    auto walked = cammina_vicino(g, m, tr, tc, &key);
    if (!walked) return walked;
    *bump = g.conn->move(key, g.r, g.c);
    return testing::AssertionSuccess();
}

// The text of clue k, as the dump says it must read.
inline std::string testo_indizio(const MapDump& m, int k) {
    char buf[100];
    if (k < 3)
        std::snprintf(buf, sizeof(buf), "Il prossimo Indizio si trova in coordinate %d %d\n", m.indizio_r[k + 1],
                      m.indizio_c[k + 1]);
    else std::snprintf(buf, sizeof(buf), "Il Tesoro si trova in coordinate  %d %d\n", m.tesoro_r, m.tesoro_c);
    return buf;
}

// Bumps into clue k: the answer must be the current position with "+", then the clue text.
inline testing::AssertionResult prendi_indizio(GiocatoreDiProva& g, const MapDump& m, int k) {
    std::string raw;
    auto walked = cammina_e_urta(g, m, m.indizio_r[k], m.indizio_c[k], &raw);
    if (!walked) return walked;
    auto a = decode_answer(raw);
    if (a.kind != Answer::Position || a.code != '+' || a.r != g.r || a.c != g.c)
        return testing::AssertionFailure()
               << "bump into clue " << k << " answered [" << a.r << "][" << a.c << "] '" << a.code << "'";
    std::string text = g.conn->read_line(200);
    if (text != testo_indizio(m, k))
        return testing::AssertionFailure()
               << "clue " << k << " text '" << text << "', expected '" << testo_indizio(m, k) << "'";
    if (g.presi == k) g.presi = k + 1;
    return testing::AssertionSuccess();
}

// Takes the four clues of the chain in order.
inline testing::AssertionResult prendi_la_catena(GiocatoreDiProva& g, const MapDump& m) {
    for (int k = 0; k < 4; ++k) {
        auto taken = prendi_indizio(g, m, k);
        if (!taken) return taken;
    }
    return testing::AssertionSuccess();
}

// Takes the whole chain and bumps into the treasure; *answer gets the raw answer.
inline testing::AssertionResult segui_la_catena(GiocatoreDiProva& g, const MapDump& m, std::string* answer) {
    auto chain = prendi_la_catena(g, m);
    if (!chain) return chain;
    return cammina_e_urta(g, m, m.tesoro_r, m.tesoro_c, answer);
}

// Polls the asker's users-info text until it equals expected. A player who has
// just been spawned shows [0][0] until its handler records the position.
inline bool lista_diventa(GiocatoreDiProva& asker, const std::string& expected,
                          std::chrono::milliseconds deadline = 3s) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    std::string last;
    while (std::chrono::steady_clock::now() < until) {
        last = asker->users_info();
        if (last == expected) return true;
        std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "users-info is '" << last << "', expected '" << expected << "'";
    return false;
}

// Waits for the next-match signal, one byte at a time, as the real client does.
inline bool aspetta_prossima(GiocatoreDiProva& g, std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        std::string b = g.conn->read_some(1, left);
        if (b == "y") return true;
        if (b.empty()) return false;
    }
    return false;
}

// CPU time (user and system) that a process has used so far, in seconds.
inline double cpu_seconds(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    auto close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) return -1;
    std::vector<std::string> fields;
    std::size_t start = close_paren + 2;
    while (start < stat.size()) {
        auto end = stat.find(' ', start);
        if (end == std::string::npos) end = stat.size();
        fields.push_back(stat.substr(start, end - start));
        start = end + 1;
    }
    if (fields.size() < 13) return -1;
    // After the command come state (field 3) ... utime (14) and stime (15).
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
}

// CPU seconds that the process burns during the window.
inline double cpu_during(pid_t pid, std::chrono::milliseconds window) {
    const double before = cpu_seconds(pid);
    std::this_thread::sleep_for(window);
    return cpu_seconds(pid) - before;
}

// The dump of the current map, once it is in the log.
inline MapDump mappa_corrente(const ServerProcess& server, int generazioni = 1) {
    server.wait_for_log("Nuova mappa generata in data ", 5s, generazioni);
    return last_map_dump(server.log());
}

}  // namespace testsupport
