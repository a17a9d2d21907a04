// Escaping of outside text for HTML and JSON, bad UTF-8 included.
#include <gtest/gtest.h>

#include <string>

#include "testo.h"

namespace {

// The overlong '/' must not come out as a slash: both its bytes are refused. The sequence cut
// short ends the string, so decoding must also stop at the end of the text and not wait for the
// missing byte.
TEST(WebTesto, HtmlEscapesMarkupQuotesAndBadBytes) {
    struct Caso {
        std::string dentro, fuori;
    } casi[] = {
        {"alice", "alice"},
        {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
        {"a\"b'c&d", "a&quot;b&#39;c&amp;d"},
        {"città", "città"},
        {"\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd"},                  // not UTF-8
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // an overlong '/'
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
        {"a\nb\x01",
         "a\xef\xbf\xbd"
         "b\xef\xbf\xbd"},
        {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"},  // cut short
    };
    for (const auto& c : casi) EXPECT_EQ(web::html(c.dentro), c.fuori) << c.dentro;
}

TEST(WebTesto, JsonStringsAreValidAndNeverMarkup) {
    struct Caso {
        std::string dentro, fuori;
    } casi[] = {
        {"alice", R"("alice")"},
        {"<b>&", R"("\u003cb\u003e\u0026")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\n\t\x7f", R"("\u000a\u0009\u007f")"},
        {"\xff"
         "x",
         R"("\ufffdx")"},
        {"città", "\"città\""},
    };
    for (const auto& c : casi) {
        std::string out;
        web::json(out, c.dentro);
        EXPECT_EQ(out, c.fuori) << c.dentro;
    }
}

}  // namespace
