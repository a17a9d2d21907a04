/*
 * Parses the PROXY header at the start of a connection and writes one for a relayed connection.
 * The first byte picks the version 1 (text) or version 2 (binary) parser, and each checks what has
 * arrived so far before asking for more. No state is kept between calls: after Incompleta the
 * caller comes back with all the bytes from the start, not just the new ones. The writers take the
 * two socket addresses apart with leggi_ip and build the header from its text or its raw bytes.
 */
#include "proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace protocol {

namespace {

// The space belongs to the prefix, so what follows it starts at the protocol word.
constexpr std::string_view PREFISSO_V1 = "PROXY ";
constexpr unsigned char FIRMA_V2[12] = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D, 0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};

EsitoProxy incompleta(IntestazioneProxy& esito, std::size_t mancano) {
    esito.mancano = mancano;
    return EsitoProxy::Incompleta;
}

// ---- version 1: "PROXY TCP4|TCP6 <source> <destination> <sport> <dport>\r\n",
// or "PROXY UNKNOWN" and anything up to "\r\n".

// Splits the text at single spaces; false when a field is empty or there
// are more than campi.size() of them.
bool separa(std::string_view testo, std::string_view* campi, std::size_t massimo, std::size_t& quanti) {
    // Two spaces in a row or one at the end give an empty field and fail. Text left over once
    // massimo fields are filled ends the loop and fails too.
    quanti = 0;
    while (quanti < massimo) {
        std::size_t spazio = testo.find(' ');
        std::string_view campo = testo.substr(0, spazio);
        if (campo.empty()) return false;
        campi[quanti++] = campo;
        if (spazio == std::string_view::npos) return true;
        testo.remove_prefix(spazio + 1);
    }
    return false;
}

// A port in decimal, 0 to 65535, with no leading zero.
bool porta_v1(std::string_view testo, uint16_t& porta) {
    // Five digits at most keep v within 99999, so the sum below cannot overflow before the range
    // test.
    if (testo.empty() || testo.size() > 5 || (testo.size() > 1 && testo[0] == '0')) return false;
    uint32_t v = 0;
    for (char c : testo) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    if (v > 65535) return false;
    porta = static_cast<uint16_t>(v);
    return true;
}

// An address of the family in its usual text; the text is at most a few
// dozen bytes, copied so that inet_pton sees it NUL-ended.
bool indirizzo_v1(std::string_view testo, int famiglia, void* indirizzo) {
    char copia[INET6_ADDRSTRLEN];
    // The buffer size counts the closing NUL, so a text that fills it completely is already too
    // long.
    if (testo.size() >= sizeof copia) return false;
    std::memcpy(copia, testo.data(), testo.size());
    copia[testo.size()] = '\0';
    return inet_pton(famiglia, copia, indirizzo) == 1;
}

// Expects the five fields from separa. The destination address and port are parsed only to
// validate the line, then dropped.
bool sorgente_v1(const std::string_view* campi, IntestazioneProxy& esito) {
    uint16_t porta = 0, porta_destinazione = 0;
    if (!porta_v1(campi[3], porta) || !porta_v1(campi[4], porta_destinazione)) return false;
    // Cleared first because the address structure copied in below is smaller than sorgente; the
    // bytes after it stay zero.
    esito.sorgente = {};
    if (campi[0] == "TCP4") {
        sockaddr_in a{};
        in_addr destinazione{};
        a.sin_family = AF_INET;
        a.sin_port = htons(porta);
        if (!indirizzo_v1(campi[1], AF_INET, &a.sin_addr) || !indirizzo_v1(campi[2], AF_INET, &destinazione))
            return false;
        std::memcpy(&esito.sorgente, &a, sizeof a);
        return true;
    }
    if (campi[0] != "TCP6") return false;
    sockaddr_in6 a{};
    in6_addr destinazione{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(porta);
    if (!indirizzo_v1(campi[1], AF_INET6, &a.sin6_addr) || !indirizzo_v1(campi[2], AF_INET6, &destinazione))
        return false;
    std::memcpy(&esito.sorgente, &a, sizeof a);
    return true;
}

// The line between "PROXY " and "\r\n".
bool riga_v1(std::string_view riga, IntestazioneProxy& esito) {
    // Where char is signed, a byte from 0x80 up is negative and falls to the first test; where it
    // is unsigned, the second one catches it.
    for (char c : riga)
        if (c < 0x20 || c > 0x7e) return false;
    // The space in the second form matters: "UNKNOWNX" does not match and is refused further on
    // for lack of five fields.
    if (riga == "UNKNOWN" || riga.starts_with("UNKNOWN ")) {
        esito.con_indirizzo = false;
        return true;
    }
    std::string_view campi[5];
    std::size_t quanti = 0;
    if (!separa(riga, campi, 5, quanti) || quanti != 5) return false;
    esito.con_indirizzo = true;
    return sorgente_v1(campi, esito);
}

EsitoProxy analizza_v1(const unsigned char* dati, std::size_t n, IntestazioneProxy& esito) {
    // The view stops at the longest allowed line, so a "\r\n" further on is not found and the
    // header counts as too long.
    std::string_view testo(reinterpret_cast<const char*>(dati), std::min(n, LUNG_MAX_PROXY_V1));
    // Compares only as much as has arrived: "PRO" passes as a beginning, while "PRX" is refused at
    // once.
    std::size_t confronto = std::min(testo.size(), PREFISSO_V1.size());
    if (testo.substr(0, confronto) != PREFISSO_V1.substr(0, confronto)) return EsitoProxy::Malformata;
    std::size_t fine = testo.find("\r\n");
    if (fine == std::string_view::npos) {
        // A byte that is not printable (but a last "\r"), or a full-length
        // line, is no header: refused now rather than at the deadline.
        for (std::size_t i = 0; i < testo.size(); ++i)
            if ((testo[i] < 0x20 || testo[i] > 0x7e) && !(testo[i] == '\r' && i + 1 == testo.size()))
                return EsitoProxy::Malformata;
        if (testo.size() >= LUNG_MAX_PROXY_V1) return EsitoProxy::Malformata;
        // One byte at a time: only "\r\n" tells where the line ends.
        return incompleta(esito, 1);
    }
    // The first test keeps the unsigned subtraction from wrapping.
    if (fine < PREFISSO_V1.size() || !riga_v1(testo.substr(PREFISSO_V1.size(), fine - PREFISSO_V1.size()), esito))
        return EsitoProxy::Malformata;
    // Counts the "\r\n" too, so the bytes from this offset on belong to the next reader.
    esito.lunghezza = fine + 2;
    return EsitoProxy::Completa;
}

// ---- version 2: the signature, then version 2 and a command, a family and
// a protocol, the length of what follows (big-endian), the addresses, and
// extensions, which are skipped.

constexpr unsigned char COMANDO_LOCAL = 0x0;
constexpr unsigned char COMANDO_PROXY = 0x1;
constexpr unsigned char FAMIGLIA_INET = 0x1;
constexpr unsigned char FAMIGLIA_INET6 = 0x2;
constexpr unsigned char FAMIGLIA_UNIX = 0x3;
constexpr unsigned char PROTOCOLLO_STREAM = 0x1;
// Two addresses, then two ports: 4 + 4 + 2 + 2 bytes here, 16 + 16 + 2 + 2 for IPv6.
constexpr std::size_t LUNG_INDIRIZZI_INET = 12;
constexpr std::size_t LUNG_INDIRIZZI_INET6 = 36;
constexpr std::size_t LUNG_INDIRIZZI_UNIX = 216;

// Reads two bytes, high one first: 0x1F 0x90 gives 8080. The body's length is read with it as
// well.
uint16_t porta_v2(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// The source of a PROXY command of an address family; the body is long
// enough for it.
void sorgente_v2(unsigned char famiglia, const unsigned char* corpo, IntestazioneProxy& esito) {
    esito.sorgente = {};
    // Only the two IP families get here, since the caller tests con_indirizzo, so the other branch
    // is IPv6.
    if (famiglia == FAMIGLIA_INET) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // The address is in network order on both sides and is copied as it is; the port is
        // decoded, then turned back by htons.
        std::memcpy(&a.sin_addr, corpo, 4);
        a.sin_port = htons(porta_v2(corpo + 8));
        std::memcpy(&esito.sorgente, &a, sizeof a);
    } else {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        std::memcpy(&a.sin6_addr, corpo, 16);
        // The source port follows both 16-byte addresses, hence offset 32; for IPv4 it is 8.
        a.sin6_port = htons(porta_v2(corpo + 32));
        std::memcpy(&esito.sorgente, &a, sizeof a);
    }
}

// The fixed part's version, command, family and protocol, against the body's length.
bool testa_v2(const unsigned char* dati, std::size_t corpo, IntestazioneProxy& esito) {
    // Each byte holds two values: 0x21 is version 2 with command 1, and 0x11 is IPv4 over a
    // stream.
    const unsigned char versione = dati[12] >> 4, comando = dati[12] & 0x0F;
    const unsigned char famiglia = dati[13] >> 4, protocollo = dati[13] & 0x0F;
    if (versione != 2 || comando > COMANDO_PROXY || famiglia > FAMIGLIA_UNIX || protocollo > 2) return false;
    const std::size_t servono = famiglia == FAMIGLIA_INET    ? LUNG_INDIRIZZI_INET
                                : famiglia == FAMIGLIA_INET6 ? LUNG_INDIRIZZI_INET6
                                : famiglia == FAMIGLIA_UNIX  ? LUNG_INDIRIZZI_UNIX
                                                             : 0;
    // Decided before the length test: a LOCAL header may have any body within the limit, and it is
    // skipped unread.
    if (comando == COMANDO_LOCAL) {
        esito.con_indirizzo = false;
        return true;
    }
    // A longer body is accepted, as the rest is extensions; a shorter one would make sorgente_v2
    // read past its end.
    if (corpo < servono) return false;
    esito.con_indirizzo = famiglia == FAMIGLIA_INET || famiglia == FAMIGLIA_INET6;
    // A relayed TCP connection is a stream; an address of a datagram is no client of this server.
    return !esito.con_indirizzo || protocollo == PROTOCOLLO_STREAM;
}

EsitoProxy analizza_v2(const unsigned char* dati, std::size_t n, IntestazioneProxy& esito) {
    const std::size_t firma = std::min(n, sizeof FIRMA_V2);
    if (std::memcmp(dati, FIRMA_V2, firma) != 0) return EsitoProxy::Malformata;
    // The length sits in bytes 14 and 15, so nothing more can be judged before all 16 are in. With
    // 10 bytes, 6 are missing.
    if (n < LUNG_FISSA_PROXY_V2) return incompleta(esito, LUNG_FISSA_PROXY_V2 - n);
    const std::size_t corpo = porta_v2(dati + 14);
    // Checked before the body arrives, so a bad header is refused without waiting for the bytes it
    // announces.
    if (corpo > LUNG_MAX_CORPO_PROXY_V2 || !testa_v2(dati, corpo, esito)) return EsitoProxy::Malformata;
    const std::size_t totale = LUNG_FISSA_PROXY_V2 + corpo;
    // A body of 12 makes a total of 28; with 20 bytes read, 8 are still missing.
    if (n < totale) return incompleta(esito, totale - n);
    if (esito.con_indirizzo) sorgente_v2(dati[13] >> 4, dati + LUNG_FISSA_PROXY_V2, esito);
    esito.lunghezza = totale;
    return EsitoProxy::Completa;
}

// ---- writing

bool stessa_famiglia_ip(const sockaddr_storage& a, const sockaddr_storage& b) {
    return a.ss_family == b.ss_family && (a.ss_family == AF_INET || a.ss_family == AF_INET6);
}

// Holds one address in both forms: testo for version 1, and the first lung bytes of byte for
// version 2. The port is in host order.
struct IndirizzoIp {
    unsigned char byte[16]{};
    std::size_t lung = 0;
    uint16_t porta = 0;
    char testo[INET6_ADDRSTRLEN] = "";
};

// Takes any family other than AF_INET for IPv6, so the writers call stessa_famiglia_ip first.
IndirizzoIp leggi_ip(const sockaddr_storage& s) {
    IndirizzoIp ip;
    if (s.ss_family == AF_INET) {
        sockaddr_in a{};
        std::memcpy(&a, &s, sizeof a);
        std::memcpy(ip.byte, &a.sin_addr, 4);
        ip.lung = 4;
        ip.porta = ntohs(a.sin_port);
    } else {
        sockaddr_in6 a{};
        std::memcpy(&a, &s, sizeof a);
        std::memcpy(ip.byte, &a.sin6_addr, 16);
        ip.lung = 16;
        ip.porta = ntohs(a.sin6_port);
    }
    inet_ntop(s.ss_family, ip.byte, ip.testo, sizeof ip.testo);
    return ip;
}

}  // namespace

// A hint from one byte only: "POST" passes here, and firma_proxy turns it down at the second byte.
bool inizio_proxy(unsigned char primo) { return primo == PREFISSO_V1[0] || primo == FIRMA_V2[0]; }

bool firma_proxy(const unsigned char* dati, std::size_t n) {
    // Needed because a comparison of zero bytes would count as a match. A lone "P" does give true,
    // and later bytes can still change the answer.
    if (n == 0) return false;
    if (dati[0] == PREFISSO_V1[0]) {
        const std::size_t k = std::min(n, PREFISSO_V1.size());
        return std::memcmp(dati, PREFISSO_V1.data(), k) == 0;
    }
    return std::memcmp(dati, FIRMA_V2, std::min(n, sizeof FIRMA_V2)) == 0;
}

EsitoProxy analizza_proxy(const unsigned char* dati, std::size_t n, IntestazioneProxy& esito) {
    // Clears whatever an earlier call left, such as an old mancano.
    esito = IntestazioneProxy{};
    if (n == 0) return incompleta(esito, 1);
    if (dati[0] == PREFISSO_V1[0]) return analizza_v1(dati, n, esito);
    if (dati[0] == FIRMA_V2[0]) return analizza_v2(dati, n, esito);
    return EsitoProxy::Malformata;
}

std::string scrivi_proxy_v1(const sockaddr_storage& sorgente, const sockaddr_storage& destinazione) {
    if (!stessa_famiglia_ip(sorgente, destinazione)) return {};
    const IndirizzoIp s = leggi_ip(sorgente), d = leggi_ip(destinazione);
    char riga[2 * INET6_ADDRSTRLEN + 64];
    const int n = snprintf(riga, sizeof riga, "PROXY %s %s %s %u %u\r\n",
                           sorgente.ss_family == AF_INET ? "TCP4" : "TCP6", s.testo, d.testo,
                           static_cast<unsigned>(s.porta), static_cast<unsigned>(d.porta));
    // snprintf returns the full length even when it cuts the text, so this also catches a cut
    // line. The longest plain IPv6 line is 11 + 39 + 1 + 39 + 1 + 5 + 1 + 5 + 2 = 104 bytes and
    // fits.
    if (n < 0 || static_cast<std::size_t>(n) > LUNG_MAX_PROXY_V1) return {};
    return riga;
}

std::string scrivi_proxy_v2(const sockaddr_storage& sorgente, const sockaddr_storage& destinazione) {
    if (!stessa_famiglia_ip(sorgente, destinazione)) return {};
    const IndirizzoIp s = leggi_ip(sorgente), d = leggi_ip(destinazione);
    // The size is given because the signature contains a zero byte, where a plain C string would
    // stop.
    std::string h(reinterpret_cast<const char*>(FIRMA_V2), sizeof FIRMA_V2);
    // Gives 12 for IPv4 and 36 for IPv6, the same sizes testa_v2 asks for.
    const std::size_t corpo = 2 * s.lung + 4;
    h += static_cast<char>(0x20 | COMANDO_PROXY);
    h += static_cast<char>(((s.lung == 4 ? FAMIGLIA_INET : FAMIGLIA_INET6) << 4) | PROTOCOLLO_STREAM);
    h += static_cast<char>(corpo >> 8);
    h += static_cast<char>(corpo & 0xFF);
    h.append(reinterpret_cast<const char*>(s.byte), s.lung);
    h.append(reinterpret_cast<const char*>(d.byte), d.lung);
    // Source port first, each with its high byte first as porta_v2 reads it: 443 becomes 0x01
    // 0xBB.
    for (uint16_t p : {s.porta, d.porta}) {
        h += static_cast<char>(p >> 8);
        h += static_cast<char>(p & 0xFF);
    }
    return h;
}

}  // namespace protocol
