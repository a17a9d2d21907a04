// The load generator of the benchmarks. Every scenario speaks the game's
// protocol to a server on 127.0.0.1 and prints one line of key=value figures.
//
//   carico mosse <port> <players> <seconds> <prefix> <first> <password> [workers [server-pid]]
//   carico inonda <port> <connections> <seconds> <nick> [from-address]
//   carico accessi <port> <nick> <password> <times> [from-address]
//   carico riaccesso <port> <players> <prefix> <password>
//   carico fermi <port> <players> <seconds> <prefix> <password>
//   carico fine <port> <players> <seconds> <prefix> <password>
//   carico folla <port> <connections>
//   carico aperte <port> <connections> <seconds>
//   carico rifiuti <port> <nick> <times>
//   carico hash <password>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "modalita.h"
#include "movimento.h"

namespace {

int uso() {
    fprintf(stderr,
            "uso: carico mosse <porta> <giocatori> <secondi> <prefisso> <primo> <password> [lavoratori [pid-server]]\n"
            "     carico inonda <porta> <connessioni> <secondi> <nick> [da]\n"
            "     carico accessi <porta> <nick> <password> <volte> [da]\n"
            "     carico riaccesso <porta> <giocatori> <prefisso> <password>\n"
            "     carico fermi|fine <porta> <giocatori> <secondi> <prefisso> <password>\n"
            "     carico folla <porta> <connessioni>\n"
            "     carico aperte <porta> <connessioni> <secondi>\n"
            "     carico rifiuti <porta> <nick> <volte>\n"
            "     carico hash <password>\n");
    return 2;
}

int mosse(int porta, int n, double secondi, const std::string& prefisso, int primo, const std::string& password,
          int thread, int server) {
    carico::alza_limite_descrittori();
    int falliti = 0;
    auto giocatori = carico::entra_tutti(porta, prefisso, primo, n, password, 8, falliti);
    carico::EsitoMovimento e = carico::muovi(std::move(giocatori), 1.0, secondi, thread, server);
    char occupazione[128];
    snprintf(occupazione, sizeof occupazione, " lavoratori=%d carico_cpu=%.2f carico_cpu_max=%.2f carico_in_coda=%.2f",
             thread, e.cpu, e.cpu_max, e.in_coda);
    std::string extra = "errori=" + std::to_string(e.errori + falliti) +
                        " fine_partita=" + std::to_string(e.fine_partita) + occupazione;
    if (e.server.letto && e.sommario.giri > 0) {
        // Per round trip: the server's CPU time and its threads' switches.
        double giri = static_cast<double>(e.sommario.giri);
        char conti[160];
        snprintf(conti, sizeof conti, " server_cpu_us=%.2f server_cambi_vol=%.3f server_cambi_invol=%.3f",
                 e.server.cpu_s * 1e6 / giri, static_cast<double>(e.server.volontari) / giri,
                 static_cast<double>(e.server.involontari) / giri);
        extra += conti;
    }
    printf("%s\n", carico::riga(e.sommario, extra).c_str());
    return e.errori + falliti == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return uso();
    std::string_view modo = argv[1];
    auto arg = [&](int i) { return std::string(i < argc ? argv[i] : ""); };
    auto num = [&](int i) { return i < argc ? atoi(argv[i]) : 0; };
    auto reale = [&](int i) { return i < argc ? atof(argv[i]) : 0.0; };
    if (modo == "mosse" && argc >= 8)
        return mosse(num(2), num(3), reale(4), arg(5), num(6), arg(7), argc > 8 ? num(8) : 4, num(9));
    if (modo == "inonda" && (argc == 6 || argc == 7)) return carico::inonda(num(2), num(3), reale(4), arg(5), arg(6));
    if (modo == "accessi" && (argc == 6 || argc == 7)) return carico::accessi(num(2), arg(3), arg(4), num(5), arg(6));
    if (modo == "riaccesso" && argc == 6) return carico::riaccesso(num(2), arg(4), num(3), arg(5));
    if ((modo == "fermi" || modo == "fine") && argc == 7)
        return carico::fermi(num(2), arg(5), num(3), arg(6), reale(4), modo == "fine");
    if (modo == "folla" && argc == 4) return carico::folla(num(2), num(3));
    if (modo == "aperte" && argc == 5) return carico::aperte(num(2), num(3), reale(4));
    if (modo == "rifiuti" && argc == 5) return carico::rifiuti(num(2), arg(3), num(4));
    if (modo == "hash" && argc == 3) return carico::hash(arg(2));
    return uso();
}
