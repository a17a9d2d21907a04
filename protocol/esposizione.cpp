#include "esposizione.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace protocol {

namespace {

const char* nome_tipo(TipoMetrica tipo) {
    switch (tipo) {
        case TipoMetrica::Contatore: return "counter";
        case TipoMetrica::Misura: return "gauge";
        case TipoMetrica::Sommario: return "summary";
    }
    return "untyped";
}

bool iniziale_nome(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; }
bool carattere_nome(char c) { return iniziale_nome(c) || (c >= '0' && c <= '9'); }

// The name at the start of s (metric or label name, colons allowed only in
// the first); empty when there is none. Advances s past it.
std::string_view prendi_nome(std::string_view& s, bool due_punti) {
    std::size_t n = 0;
    auto ammesso = [&](char c, bool primo) {
        if (c == ':' && !due_punti) return false;
        return primo ? iniziale_nome(c) : carattere_nome(c);
    };
    while (n < s.size() && ammesso(s[n], n == 0)) ++n;
    std::string_view nome = s.substr(0, n);
    s.remove_prefix(n);
    return nome;
}

// A quoted label value with its escapes; advances s past the closing quote.
bool prendi_valore(std::string_view& s, std::string& valore) {
    if (s.empty() || s[0] != '"') return false;
    for (std::size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            s.remove_prefix(i + 1);
            return true;
        }
        if (c == '\\') {
            if (++i >= s.size()) return false;
            char e = s[i];
            if (e != '\\' && e != '"' && e != 'n') return false;
            valore += e == 'n' ? '\n' : e;
            continue;
        }
        // Printable ASCII only: one bad byte would make a scraper drop every series of the answer.
        if (c < 0x20 || c > 0x7e) return false;
        valore += c;
    }
    return false;
}

// The label list between braces, re-written in canonical form; false when it
// is malformed or holds the label escluso.
bool prendi_etichette(std::string_view& s, std::string& etichette, std::string_view escluso) {
    s.remove_prefix(1);  // the opening brace
    for (;;) {
        if (!s.empty() && s[0] == '}') {
            s.remove_prefix(1);
            return true;
        }
        std::string_view nome = prendi_nome(s, false);
        std::string valore;
        if (nome.empty() || nome == escluso || s.empty() || s[0] != '=') return false;
        s.remove_prefix(1);
        if (!prendi_valore(s, valore)) return false;
        if (!etichette.empty()) etichette += ',';
        etichette.append(nome).append("=\"").append(valore_etichetta(valore)).append("\"");
        if (!s.empty() && s[0] == ',') s.remove_prefix(1);
    }
}

// A sample value: a decimal number or one of the words the format allows.
bool valore_valido(std::string_view v) {
    if (v == "NaN" || v == "+Inf" || v == "-Inf") return true;
    if (v.empty() || v.size() > 40) return false;
    if (v[0] == '+') v.remove_prefix(1);
    double d = 0;
    auto [fine, errore] = std::from_chars(v.data(), v.data() + v.size(), d);
    return errore == std::errc{} && fine == v.data() + v.size() && std::isfinite(d);
}

// A help text as it may be written out again: printable ASCII, and a
// backslash only before another or before n.
std::string aiuto_pulito(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\') {
            const bool valido = i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == 'n');
            out += valido ? std::string{c, s[++i]} : std::string("\\\\");
            continue;
        }
        out += (c >= 0x20 && c <= 0x7e) ? c : '?';
    }
    return out;
}

bool leggi_campione(std::string_view riga, Campione& c, std::string_view escluso) {
    std::string_view s = riga;
    std::string_view nome = prendi_nome(s, true);
    if (nome.empty()) return false;
    c.nome = nome;
    if (!s.empty() && s[0] == '{' && !prendi_etichette(s, c.etichette, escluso)) return false;
    if (s.empty() || s[0] != ' ') return false;
    s.remove_prefix(1);
    std::string_view valore = s.substr(0, s.find(' '));  // a timestamp after it is dropped
    if (!valore_valido(valore)) return false;
    c.valore = valore;
    return true;
}

// Whether a sample of this name belongs to the family.
bool della_famiglia(const Famiglia& f, std::string_view nome) {
    if (nome == f.nome) return true;
    if (nome.size() <= f.nome.size() || nome.substr(0, f.nome.size()) != f.nome) return false;
    std::string_view coda = nome.substr(f.nome.size());
    if (f.tipo == "summary") return coda == "_sum" || coda == "_count";
    if (f.tipo == "histogram") return coda == "_sum" || coda == "_count" || coda == "_bucket";
    return false;
}

bool tipo_noto(std::string_view t) {
    return t == "counter" || t == "gauge" || t == "summary" || t == "histogram" || t == "untyped";
}

class Lettore {
 public:
    explicit Lettore(std::string_view escluso) : escluso_(escluso) {}

    void riga(std::string_view r) {
        if (r.size() > MAX_RIGA_ESPOSIZIONE || r.empty()) return;
        if (r[0] == '#') {
            commento(r);
            return;
        }
        Campione c;
        if (corrente_ == nullptr || campioni_ >= MAX_CAMPIONI || !leggi_campione(r, c, escluso_)) return;
        if (!della_famiglia(*corrente_, c.nome)) return;
        corrente_->campioni.push_back(std::move(c));
        ++campioni_;
    }

    std::vector<Famiglia> famiglie;

 private:
    // "# HELP name text" or "# TYPE name type"; other comments are skipped.
    void commento(std::string_view r) {
        const bool aiuto = r.starts_with("# HELP ");
        if (!aiuto && !r.starts_with("# TYPE ")) return;
        std::string_view s = r.substr(7);
        std::string_view nome = prendi_nome(s, true);
        if (nome.empty() || (!s.empty() && s[0] != ' ')) return;
        if (!s.empty()) s.remove_prefix(1);
        Famiglia* f = famiglia(nome);
        if (f == nullptr) return;
        if (aiuto && f->aiuto.empty()) f->aiuto = aiuto_pulito(s);
        if (!aiuto && f->tipo.empty() && tipo_noto(s)) f->tipo = s;
    }

    // The family named, opened here when it is the newest; nullptr for a
    // name declared before another family (a second declaration) or past the bound.
    Famiglia* famiglia(std::string_view nome) {
        if (corrente_ != nullptr && corrente_->nome == nome) return corrente_;
        for (const Famiglia& f : famiglie)
            if (f.nome == nome) return corrente_ = nullptr;
        if (famiglie.size() >= MAX_FAMIGLIE) return corrente_ = nullptr;
        famiglie.push_back(Famiglia{std::string(nome), {}, {}, {}});
        return corrente_ = &famiglie.back();
    }

    std::string_view escluso_;
    Famiglia* corrente_ = nullptr;
    std::size_t campioni_ = 0;
};

}  // namespace

void scrivi_famiglia(std::string& out, std::string_view nome, std::string_view aiuto, TipoMetrica tipo) {
    out.append("# HELP ").append(nome).append(" ").append(aiuto).append("\n");
    out.append("# TYPE ").append(nome).append(" ").append(nome_tipo(tipo)).append("\n");
}

void scrivi_campione(std::string& out, std::string_view nome, std::string_view etichette, double valore) {
    out.append(nome);
    if (!etichette.empty()) out.append("{").append(etichette).append("}");
    char numero[64];
    if (std::isfinite(valore)) snprintf(numero, sizeof numero, " %.17g\n", valore);
    else snprintf(numero, sizeof numero, " %s\n", std::isnan(valore) ? "NaN" : (valore > 0 ? "+Inf" : "-Inf"));
    out.append(numero);
}

std::string valore_etichetta(std::string_view testo) {
    std::string out;
    out.reserve(testo.size());
    for (char c : testo) {
        if (c == '\\' || c == '"') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

std::vector<Famiglia> leggi_esposizione(std::string_view testo, std::string_view escluso) {
    Lettore l(escluso);
    while (!testo.empty()) {
        std::size_t fine = testo.find('\n');
        l.riga(testo.substr(0, fine));
        if (fine == std::string_view::npos) break;
        testo.remove_prefix(fine + 1);
    }
    // A family that never said its type is left untyped.
    for (Famiglia& f : l.famiglie)
        if (f.tipo.empty()) f.tipo = "untyped";
    return std::move(l.famiglie);
}

}  // namespace protocol
