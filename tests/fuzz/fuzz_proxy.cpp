// The PROXY header parser on any bytes: it never reads past what it is
// given, a complete header is never longer than its bound or than the bytes,
// and reading the bytes the parser says are missing, a prefix at a time,
// reaches the same verdict as the whole input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "proxy.h"

namespace {

void verifica(bool condizione) {
    if (!condizione) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
    protocol::IntestazioneProxy intero;
    const protocol::EsitoProxy esito = protocol::analizza_proxy(dati, n, intero);
    if (esito == protocol::EsitoProxy::Completa)
        verifica(intero.lunghezza >= 1 && intero.lunghezza <= n && intero.lunghezza <= protocol::LUNG_MAX_PROXY);
    if (esito == protocol::EsitoProxy::Incompleta) verifica(intero.mancano >= 1 && n < protocol::LUNG_MAX_PROXY);

    // As a server reads it off a socket: only the bytes surely missing.
    std::size_t letti = 0;
    protocol::IntestazioneProxy h;
    protocol::EsitoProxy e = protocol::analizza_proxy(dati, letti, h);
    while (e == protocol::EsitoProxy::Incompleta && letti + h.mancano <= n) {
        letti += h.mancano;
        e = protocol::analizza_proxy(dati, letti, h);
    }
    if (e == protocol::EsitoProxy::Completa) {
        // Whatever follows a header, it ends at the same byte.
        verifica(esito == protocol::EsitoProxy::Completa && h.lunghezza == letti && intero.lunghezza == h.lunghezza &&
                 h.con_indirizzo == intero.con_indirizzo);
    }
    if (esito == protocol::EsitoProxy::Completa) verifica(e == protocol::EsitoProxy::Completa);
    return 0;
}
