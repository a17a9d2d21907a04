// The frame every page shares: the document head (our own style sheet, and
// our own script where the page has one), the title and the navigation.
#pragma once

#include <string>
#include <string_view>

namespace web {

enum class Sezione { Partita, Storico, Mondi, Altro };

// Where a world's pages are: "/" for the only world of the site, or
// "/mondo/<name>/" for one of many (mondo is then its name).
std::string base_di(std::string_view mondo);

// A whole HTML document around corpo (already escaped markup). With mondo,
// the page is that world's, one of many: its links lead under its base, and
// the navigation leads back to the index of worlds too. The body carries
// the base for the page's script: with con_script, script names it (our
// live page's own when empty).
std::string cornice(std::string_view titolo, Sezione attiva, std::string_view corpo, bool con_script,
                    std::string_view mondo = {}, std::string_view script = {});

}  // namespace web
