// The frame every page shares: the document head (our own style sheet, and
// our own script where the page has one), the title and the navigation.
#pragma once

#include <string>
#include <string_view>

namespace web {

enum class Sezione { Partita, Storico, Altro };

// A whole HTML document around corpo (already escaped markup).
std::string cornice(std::string_view titolo, Sezione attiva, std::string_view corpo, bool con_script);

}  // namespace web
