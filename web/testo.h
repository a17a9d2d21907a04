// Text made safe for the page: HTML escaping for element text and attribute
// values, JSON string escaping, and the checks both need on bytes that come
// from outside (nicknames as the feed and the log give them).
#pragma once

#include <string>
#include <string_view>

namespace web {

// Appends s to out with <, >, &, " and ' written as character references, and
// each byte that is not part of valid UTF-8 (or is a control character) as
// U+FFFD, so that the text can stand in an element or a quoted attribute.
void html(std::string& out, std::string_view s);
std::string html(std::string_view s);

// Appends s as a JSON string, quotes included: control characters as \u00XX,
// bytes that are not valid UTF-8 as \ufffd, and <, >, & as \u003c-style
// escapes so the text never reads as markup wherever it is pasted.
void json(std::string& out, std::string_view s);

// Appends s as one segment of a URL path: every byte but letters, digits and
// "-._~" as %XX, so that a nickname in a link is one segment, whatever it holds.
void segmento_url(std::string& out, std::string_view s);

// The length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
std::size_t lunghezza_utf8(std::string_view s, std::size_t i);

}  // namespace web
