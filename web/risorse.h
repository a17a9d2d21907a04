// The static files the pages load, built into the program from web/static/
// so that tesoro-web serves them itself, with nothing to install beside it.
#pragma once

#include <string_view>

namespace web::risorse {

extern const std::string_view PAGINA_JS;
extern const std::string_view RIVEDI_JS;
extern const std::string_view PAGINA_CSS;
extern const std::string_view ICONA_SVG;

}  // namespace web::risorse
