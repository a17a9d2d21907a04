# Writes OUT, a C++ source that defines each file of the list FILES (NAME=path
# pairs) as a std::string_view in web::risorse. Run at build time, so that an
# edit of a static file rebuilds the program.
set(testo "// Written by web/incorpora.cmake from web/static/: do not edit.\n#include \"risorse.h\"\n\nnamespace web::risorse {\n\n")
foreach(voce ${FILES})
  string(REPLACE "=" ";" parti ${voce})
  list(GET parti 0 nome)
  list(GET parti 1 percorso)
  file(READ ${percorso} contenuto)
  string(FIND "${contenuto}" ")risorsa\"" dentro)
  if(NOT dentro EQUAL -1)
    message(FATAL_ERROR "${percorso} holds the raw-string delimiter )risorsa\"")
  endif()
  string(APPEND testo "extern const std::string_view ${nome};\nconst std::string_view ${nome} = R\"risorsa(${contenuto})risorsa\";\n\n")
endforeach()
string(APPEND testo "}  // namespace web::risorse\n")
file(WRITE ${OUT}.tmp "${testo}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
