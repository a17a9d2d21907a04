// Shared steps of the full-screen client's end-to-end tests: tesoro in a
// pseudo-terminal, a watcher on a protocol connection that reads where the
// players are, and a walk over the logged map driven by single keys.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../integration/match_helpers.h"
#include "protocol_client.h"
#include "pty_driver.h"
#include "server_process.h"

namespace tesoroe2e {

using namespace std::chrono_literals;
using testsupport::GiocatoreDiProva;
using testsupport::MapDump;

// Keys as a terminal in keypad mode sends them, and the right arrow also as
// a terminal that ignores that mode sends it.
constexpr const char* FRECCIA_DESTRA = "\033OC";
constexpr const char* FRECCIA_DESTRA_CSI = "\033[C";
constexpr const char* FRECCIA_SINISTRA = "\033OD";
constexpr const char* FRECCIA_SU = "\033OA";
constexpr const char* FRECCIA_GIU = "\033OB";

inline testsupport::PtyOptions opzioni(const std::vector<std::string>& env = {}) {
    testsupport::PtyOptions o;
    o.rows = 30;
    o.cols = 100;
    o.env = {"TERM=xterm-256color", "NO_COLOR", "LC_ALL=C.UTF-8"};
    for (auto& e : env) o.env.push_back(e);
    return o;
}

// tesoro in its own terminal, looked at through a virtual screen.
struct Tesoro {
    testsupport::PtyProcess pty;

    Tesoro(int port, const testsupport::PtyOptions& o = opzioni())
        : pty({TESORO_BIN, "127.0.0.1", std::to_string(port)}, o) {}
    // tesoro with these arguments (argv[0] included).
    explicit Tesoro(const std::vector<std::string>& argv, const testsupport::PtyOptions& o = opzioni())
        : pty(argv, o) {}

    // Waits until the screen shows testo.
    bool vede(const std::string& testo, std::chrono::milliseconds deadline = 10s) {
        return pty.wait_screen(testo, deadline);
    }
    std::string schermo() const { return pty.screen().text(); }
    void tasti(const std::string& k) { ASSERT_TRUE(pty.type(k)); }

    void registra(const std::string& nick, const std::string& pwd) {
        ASSERT_TRUE(vede("*   A) New Account     *")) << schermo();
        tasti("a");
        ASSERT_TRUE(vede("Nickname : _")) << schermo();
        tasti(nick + "\r" + pwd + "\r");
        ASSERT_TRUE(vede("Registrazione avvenuta con Successo")) << schermo();
    }
    // Logs in from the menu and waits for the game screen.
    void accedi(const std::string& nick, const std::string& pwd) {
        ASSERT_TRUE(vede("*   B) Login           *")) << schermo();
        tasti("b");
        ASSERT_TRUE(vede("Nickname : _")) << schermo();
        tasti(nick + "\r" + pwd + "\r");
        ASSERT_TRUE(vede("Giocatori (indizi, posizione):")) << schermo();
    }
};

// Where nick stands in a users-info text; nullopt when it is not listed.
inline std::optional<std::pair<int, int>> posizione_in(const std::string& lista, const std::string& nick) {
    const std::regex riga("Giocatore : \033\\[0m" + testsupport::re_quote(nick) +
                          "\033\\[1;34m Coordinate : \033\\[0m\\[(\\d+)\\]\\[(\\d+)\\]");
    std::smatch m;
    if (!std::regex_search(lista, m, riga)) return std::nullopt;
    return std::make_pair(std::stoi(m[1]), std::stoi(m[2]));
}

// A player on a protocol connection, logged in, that watches the others.
struct Osservatore {
    GiocatoreDiProva g;

    testing::AssertionResult entra(int port, const std::string& nick = "osservatore") {
        return testsupport::entra(port, g, nick);
    }
    std::optional<std::pair<int, int>> dove(const std::string& nick) { return posizione_in(g->users_info(), nick); }
    // Polls until nick stands at (r, c).
    bool aspetta(const std::string& nick, int r, int c, std::chrono::milliseconds deadline = 5s) {
        const auto fine = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < fine) {
            const auto p = dove(nick);
            if (p && p->first == r && p->second == c) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // The position of nick once the server has recorded it (a fresh spawn shows [0][0] for a moment).
    std::optional<std::pair<int, int>> posizione_stabile(const std::string& nick) {
        std::optional<std::pair<int, int>> ultima;
        for (int n = 0; n < 100; ++n) {
            const auto p = dove(nick);
            if (p && ultima && *p == *ultima && *p != std::make_pair(0, 0)) return p;
            ultima = p;
            std::this_thread::sleep_for(30ms);
        }
        return ultima;
    }
};

// Registers nick on a connection of its own.
inline void registra(int port, const std::string& nick, const std::string& pwd = "pw") {
    ASSERT_TRUE(testsupport::registra_su_porta(port, nick, pwd));
}

}  // namespace tesoroe2e
