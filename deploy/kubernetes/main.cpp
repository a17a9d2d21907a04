// manifesti [--mondi FILE] [--immagine IMMAGINE] [--porte-host]
// [--web-porta-host PORTA] [--ssh-porta-host PORTA] [--spazio QUANTITA]:
// writes on standard output the Kubernetes objects of every world of the
// world list (default /etc/tesoro/mondi), of tesoro-web and of the SSH door,
// ready for kubectl apply -f or
// podman kube play.
#include <cstdio>
#include <set>
#include <string>

#include "manifesti.h"
#include "mondi.h"
#include "port.h"

namespace {

struct Argomenti {
    std::string mondi = protocol::MONDI_PREDEFINITO;
    manifesti::Scelte scelte;
};

int uso() {
    fprintf(stderr,
            "Uso: manifesti [--mondi FILE] [--immagine IMMAGINE] [--porte-host] [--web-porta-host PORTA] "
            "[--ssh-porta-host PORTA] [--spazio QUANTITA]\n");
    return 2;
}

// A storage quantity as Kubernetes writes one: digits and a binary suffix.
bool quantita_valida(const std::string& q) {
    std::size_t cifre = 0;
    while (cifre < q.size() && q[cifre] >= '0' && q[cifre] <= '9') ++cifre;
    const std::string suffisso = q.substr(cifre);
    return cifre > 0 && cifre <= 6 && (suffisso == "Mi" || suffisso == "Gi" || suffisso == "Ti");
}

bool leggi_argomenti(int argc, char** argv, Argomenti& a) {
    for (int i = 1; i < argc; ++i) {
        const std::string s = argv[i];
        if (s == "--porte-host") {
            a.scelte.porte_host = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const std::string v = argv[++i];
        std::uint16_t p = 0;
        if (s == "--mondi") {
            a.mondi = v;
        } else if (s == "--immagine" && manifesti::immagine_valida(v)) {
            a.scelte.immagine = v;
        } else if (s == "--web-porta-host" && protocol::parse_port(v.c_str(), p)) {
            a.scelte.web_porta_host = p;
        } else if (s == "--ssh-porta-host" && protocol::parse_port(v.c_str(), p)) {
            a.scelte.ssh_porta_host = p;
        } else if (s == "--spazio" && quantita_valida(v)) {
            a.scelte.spazio_dati = v;
        } else {
            return false;
        }
    }
    return true;
}

// The worlds that can become objects: a name that ends in a letter or digit
// (an object's name must), and with host ports, one port per world.
std::vector<protocol::Mondo> mondi_validi(const protocol::ElencoMondi& elenco, const Argomenti& a) {
    std::vector<protocol::Mondo> buoni;
    std::set<int> porte;
    if (a.scelte.web_porta_host > 0) porte.insert(a.scelte.web_porta_host);
    if (a.scelte.ssh_porta_host > 0) porte.insert(a.scelte.ssh_porta_host);
    for (const protocol::Mondo& m : elenco.mondi) {
        if (m.nome.back() == '-') {
            fprintf(stderr, "manifesti: %s: il nome finisce con '-', saltato\n", m.nome.c_str());
            continue;
        }
        if (a.scelte.porte_host && !porte.insert(m.porta).second) {
            fprintf(stderr, "manifesti: %s: porta %u gia' pubblicata, saltato\n", m.nome.c_str(), m.porta);
            continue;
        }
        buoni.push_back(m);
    }
    return buoni;
}

}  // namespace

int main(int argc, char** argv) {
    Argomenti a;
    if (!leggi_argomenti(argc, argv, a)) return uso();
    const protocol::ElencoMondi elenco = protocol::leggi_mondi(a.mondi);
    if (!elenco.errore.empty()) {
        fprintf(stderr, "manifesti: %s\n", elenco.errore.c_str());
        return 1;
    }
    for (const auto& s : elenco.scartate)
        fprintf(stderr, "manifesti: %s\n", protocol::descrivi_scartata(a.mondi, s).c_str());
    const std::vector<protocol::Mondo> mondi = mondi_validi(elenco, a);
    if (mondi.empty()) {
        fprintf(stderr, "manifesti: %s: nessun mondo nell'elenco\n", a.mondi.c_str());
        return 1;
    }
    const std::string yaml = manifesti::scrivi(mondi, a.scelte);
    return fwrite(yaml.data(), 1, yaml.size(), stdout) == yaml.size() && fflush(stdout) == 0 ? 0 : 1;
}
