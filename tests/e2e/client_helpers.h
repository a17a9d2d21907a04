// Shared steps of the client's end-to-end tests: a client in a pseudo-terminal
// that follows its screens in order, and a path finder over a logged map.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "path.h"
#include "protocol.h"
#include "pty_driver.h"
#include "server_process.h"

namespace cliente2e {

using namespace std::chrono_literals;

constexpr const char* MENU = "\033[1;32mPROGETTO KESTRO ANNO 2015/2016\n\033[0m";
constexpr const char* MENU_BOX =
    "************************\n"
    "*   A) New Account     *\n"
    "*   B) Login           *\n"
    "*   C) Exit            *\n"
    "************************\n";
constexpr const char* USCITA_FORZATA = "\033[1;31m\nUscita Forzata Catturata\n\033[0m";
constexpr const char* OFFLINE = "\033[1;31mIl server è andato OFFLINE\n\033[0m";
constexpr const char* PAUSA = "\nPremere Invio Per Continuare...\n";
constexpr const char* BLU_ZERO = "\033[1;34m0\033[0m";
constexpr const char* LEGENDA_FINE = "|\tc) Exit\n";

inline int count_of(const std::string& text, const std::string& needle) { return testsupport::count_of(text, needle); }

// The real client in a pseudo-terminal; `pos` follows the screen, so each
// expectation looks only at output after the previous one.
struct Client {
    testsupport::PtyProcess pty;
    std::size_t pos = 0;

    explicit Client(int port) : pty({CLIENT_BIN, "127.0.0.1", std::to_string(port)}) {}
    explicit Client(const std::vector<std::string>& argv) : pty(argv) {}

    bool expect(const std::string& text, std::chrono::milliseconds deadline = 15s) {
        return pty.expect(text, deadline, pos);
    }
    void line(const std::string& text) { ASSERT_TRUE(pty.line(text)); }
    void key(const std::string& bytes) { ASSERT_TRUE(pty.type(bytes)); }

    // The menu is on the screen.
    void menu() { ASSERT_TRUE(expect(MENU_BOX)) << pty.since(pos); }

    void credentials(const std::string& nick, const std::string& pwd) {
        ASSERT_TRUE(expect("Nickname : ")) << pty.since(pos);
        line(nick);
        ASSERT_TRUE(expect("\nPassword : ")) << pty.since(pos);
        line(pwd);
    }
    void register_account(const std::string& nick, const std::string& pwd) {
        menu();
        line("a");
        ASSERT_TRUE(expect("\033[1;34mInserire Nickname e Password\n\033[0m"));
        credentials(nick, pwd);
        ASSERT_TRUE(expect("Registrazione avvenuta con Successo")) << pty.since(pos);
        ASSERT_TRUE(expect(PAUSA));
        line("");
    }
    // Logs in and waits for the first map; returns the spawn position.
    std::array<int, 2> login(const std::string& nick, const std::string& pwd) {
        menu();
        line("b");
        credentials(nick, pwd);
        EXPECT_TRUE(expect("Ho ricevuto la risposta dal server\n")) << pty.since(pos);
        EXPECT_TRUE(expect("\033[1;32mAdesso puoi iniziare a giocare!\n\033[0m")) << pty.since(pos);
        return map_position();
    }
    // Waits for the next map screen and returns the position it shows.
    std::array<int, 2> map_position(std::chrono::milliseconds deadline = 15s) {
        const std::size_t from = pos;
        if (!expect("\033[1;33mTi trovi in Posizione [", deadline)) {
            ADD_FAILURE() << "no map screen: " << pty.since(from);
            return {-1, -1};
        }
        if (!expect("]\n\033[0m", 5s)) return {-1, -1};
        const std::string shown = pty.since(from);
        const std::string label = "Ti trovi in Posizione [";
        std::array<int, 2> last{-1, -1};
        for (std::size_t at = shown.find(label); at != std::string::npos; at = shown.find(label, at + 1)) {
            int r = -1, c = -1;
            if (std::sscanf(shown.c_str() + at + label.size(), "%d][%d]", &r, &c) == 2) last = {r, c};
        }
        return last;
    }
    // The last whole map screen in the output (from its header to its position line).
    std::string last_map() const {
        const std::string all = pty.output();
        const std::size_t start = all.rfind("\t     0  1  2");
        if (start == std::string::npos) return "";
        const std::size_t end = all.find("]\n\033[0m", start);
        return end == std::string::npos ? all.substr(start) : all.substr(start, end + 6 - start);
    }
    int wait_exit(std::chrono::milliseconds deadline = 15s) { return pty.wait_exit(deadline); }
};

// Registers nick through the menu of a fresh client and exits it.
inline void register_with_client(int port, const std::string& nick, const std::string& pwd) {
    Client c(port);
    c.register_account(nick, pwd);
    c.menu();
    c.line("c");
    EXPECT_EQ(c.wait_exit(), 0);
}

// Keys that walk from (r, c) to a cell next to (tr, tc) and the key that then
// bumps into it; cells for which blocked() is true are never entered.
template <typename Blocked>
std::string path_to_neighbour(int r, int c, int tr, int tc, Blocked blocked) {
    static constexpr char keys[] = {protocol::SU, protocol::GIU, protocol::SINISTRA, protocol::DESTRA};
    auto path = protocol::percorso_piu_breve(
        r, c, std::string_view(keys, sizeof keys), [&](int nr, int nc) { return nr == tr && nc == tc; },
        [&](int nr, int nc) { return !blocked(nr, nc); });
    return path ? *path : std::string();
}

// Walks the clue chain and reaches the treasure on the logged map: for each
// step, the keys to press. Cells of clues already readable are bumped into,
// never entered; locked clues and the treasure before clue 3 can be crossed.
inline std::vector<std::string> winning_legs(const testsupport::MapDump& map, int r, int c) {
    std::vector<std::string> legs;
    for (int next = 0; next <= 4; ++next) {
        const int tr = next < 4 ? map.indizio_r[next] : map.tesoro_r;
        const int tc = next < 4 ? map.indizio_c[next] : map.tesoro_c;
        auto blocked = [&](int br, int bc) {
            const char cell = map.cells[br][bc];
            if (cell == '#') return true;
            if (cell >= '0' && cell <= '3') return cell - '0' <= next;
            return false;
        };
        std::string keys = path_to_neighbour(r, c, tr, tc, blocked);
        if (keys.empty()) return {};
        legs.push_back(keys);
        // Every key but the last one moves; the last one bumps into the target.
        for (std::size_t k = 0; k + 1 < keys.size(); ++k) {
            if (keys[k] == 'w') --r;
            if (keys[k] == 's') ++r;
            if (keys[k] == 'a') --c;
            if (keys[k] == 'd') ++c;
        }
    }
    return legs;
}

}  // namespace cliente2e
