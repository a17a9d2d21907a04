// Reading client text as UTF-8 and telling which characters may be shown:
// nicknames reach every player's terminal and the event log, so the server
// and the readers of its log need to know which bytes are plain printable text and which are controls,
// invisible format characters, line separators or no character at all.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes the UTF-8 character that starts at s[0] (len bytes available) into
// cp and returns its length in bytes, or 0 when the bytes there are no
// well-formed character (a stray or missing continuation byte, an overlong
// form, a surrogate, a value beyond U+10FFFF, or len == 0).
std::size_t carattere_utf8(const unsigned char* s, std::size_t len, uint32_t& cp);

// C0 controls, DEL and the C1 controls U+0080 to U+009F (U+0085 among them),
// which terminals read as the 8-bit form of escape sequences.
bool e_controllo(uint32_t cp);

// Unicode format characters (general category Cf): zero-width characters,
// the bidirectional controls, the soft hyphen, the byte-order mark, tags.
bool e_formato(uint32_t cp);

// The line and paragraph separators U+2028 and U+2029, which some readers
// take as the end of a line.
bool e_separatore_riga(uint32_t cp);

// Space characters (general category Zs): the blank and its look-alikes
// such as the no-break space.
bool e_spazio(uint32_t cp);

// Whether the character shows as itself: none of the kinds above.
bool e_stampabile(uint32_t cp);
