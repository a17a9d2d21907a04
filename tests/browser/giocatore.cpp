// A player for the browser tests, driven line by line on standard input so
// that a Python test can log in, step and win a match on the real server:
//   entra NICK       registers NICK (password "pw") and logs in: "ok R C"
//   passo            one step onto a free cell:                  "ok R C"
//   vinci LOG        takes the clue chain of the map dumped in the server's
//                    LOG and reaches the treasure:               "ok v"
// Anything that fails answers "errore ..." on its line. It ends at the end of
// its input, leaving the game first.
#include <iostream>
#include <sstream>
#include <string>

#include "match_helpers.h"

using namespace testsupport;

namespace {

std::string posizione(const GiocatoreDiProva& g) { return "ok " + std::to_string(g.r) + " " + std::to_string(g.c); }

std::string passo(GiocatoreDiProva& g) {
    for (char key : kTasti) {
        auto [r, c] = bersaglio(key, g.r, g.c);
        if (!nella_mappa(r, c)) continue;
        Answer a = decode_answer(g->move(key, g.r, g.c));
        if (a.kind == Answer::Position && (a.r != g.r || a.c != g.c)) {
            g.r = a.r, g.c = a.c;
            return posizione(g);
        }
    }
    return "errore nessun passo possibile";
}

std::string vinci(GiocatoreDiProva& g, const std::string& log) {
    MapDump m = last_map_dump(read_file(log));
    if (!m.ok) return "errore nessuna mappa nel log";
    std::string risposta;
    auto fatto = segui_la_catena(g, m, &risposta);
    if (!fatto) return "errore " + std::string(fatto.message());
    return "ok " + risposta;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "uso: giocatore <porta>\n";
        return 2;
    }
    int porta = std::atoi(argv[1]);
    GiocatoreDiProva g;
    std::string riga;
    while (std::getline(std::cin, riga)) {
        std::istringstream in(riga);
        std::string comando, argomento;
        in >> comando;
        std::getline(in >> std::ws, argomento);
        std::string esito;
        try {
            if (comando == "entra") {
                auto ok = entra(porta, g, argomento);
                esito = ok ? posizione(g) : "errore " + std::string(ok.message());
            } else if (comando == "passo" && g.conn) {
                esito = passo(g);
            } else if (comando == "vinci" && g.conn) {
                esito = vinci(g, argomento);
            } else {
                esito = "errore comando sconosciuto";
            }
        } catch (const std::exception& e) {
            esito = std::string("errore ") + e.what();
        }
        std::cout << esito << std::endl;
    }
    if (g.conn) g->leave(g.r, g.c);
    return 0;
}
