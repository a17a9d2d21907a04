// The text format that Prometheus scrapes: families of samples, each family a
// help line and a type line followed by its samples. The server writes its
// own figures in it; tesoro-web reads every world's text back (bounded, line
// by line, whatever a world sends) and writes them all out again with the
// world's name as a label.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

enum class TipoMetrica { Contatore, Misura, Sommario };  // counter, gauge, summary

// Appends the help and type lines of one family.
void scrivi_famiglia(std::string& out, std::string_view nome, std::string_view aiuto, TipoMetrica tipo);

// Appends one sample: etichette is a label list already in the format
// (`modo="tesoro"`), or empty for none.
void scrivi_campione(std::string& out, std::string_view nome, std::string_view etichette, double valore);

// A label value as the format quotes it: backslash, double quote and line
// break escaped.
std::string valore_etichetta(std::string_view testo);

struct Campione {
    std::string nome;       // the family's name, or it with _sum or _count
    std::string etichette;  // re-written in canonical form, without braces
    std::string valore;
};

struct Famiglia {
    std::string nome;
    std::string aiuto;
    std::string tipo;  // counter, gauge, summary, histogram or untyped
    std::vector<Campione> campioni;
};

// Upper bounds of what leggi_esposizione keeps from one text.
inline constexpr std::size_t MAX_RIGA_ESPOSIZIONE = 1024;
inline constexpr std::size_t MAX_FAMIGLIE = 200;
inline constexpr std::size_t MAX_CAMPIONI = 2000;

// Reads a text in the format. Lines that do not parse, samples outside a
// declared family, a second declaration of a family, lines longer than
// MAX_RIGA_ESPOSIZIONE and anything past the bounds above are skipped. A
// sample that already carries the label `escluso` is skipped too, so that a
// caller adding that label never writes it twice.
std::vector<Famiglia> leggi_esposizione(std::string_view testo, std::string_view escluso = {});

}  // namespace protocol
