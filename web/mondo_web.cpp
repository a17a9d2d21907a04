/*
 * Ties one world's view, history and recordings to the observer that keeps the view current, and
 * expands the path patterns that tell worlds apart.
 */
#include "mondo_web.h"

namespace web {

namespace {

protocol::Destinazione destinazione(const protocol::Mondo& m) {
    protocol::Destinazione d;
    d.host = m.host;
    d.porta = m.porta;
    return d;
}

}  // namespace

// destinazione reads the member mondo_, as the parameter has been moved from by then; this needs
// mondo_ declared before osservatore_.
MondoWeb::MondoWeb(protocol::Mondo mondo, const std::string& log, const std::string& partite, AttesePerdita attese)
    : mondo_(std::move(mondo)), storico_(log), partite_(partite), osservatore_(destinazione(mondo_), vetrina_, attese) {
    osservatore_.usa_chiave(chiave_accanto(log));
}

bool log_del_mondo(const std::string& modello, const protocol::Mondo& mondo, std::string& percorso) {
    percorso.clear();
    bool proprio = false;
    for (std::size_t i = 0; i < modello.size(); ++i) {
        if (modello[i] != '%' || i + 1 == modello.size()) {
            percorso += modello[i];
            continue;
        }
        // For name alfa and port 7000, "%n-%p.txt" gives "alfa-7000.txt". "%%n" gives a literal
        // "%n" and doesn't count towards proprio.
        const char dopo = modello[++i];
        if (dopo == 'n') percorso += mondo.nome;
        if (dopo == 'p') percorso += std::to_string(mondo.porta);
        if (dopo == '%') percorso += '%';
        if (dopo != 'n' && dopo != 'p' && dopo != '%') {
            percorso += '%';
            percorso += dopo;
        }
        proprio = proprio || dopo == 'n' || dopo == 'p';
    }
    return proprio;
}

}  // namespace web
